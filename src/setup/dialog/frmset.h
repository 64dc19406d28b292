#pragma once
class QWidget;

// Shows the settings dialog modally. Its only way out saves the settings and ends the program
// (EndProgramNow); with a test exit hook installed it returns after that.
void ShowSettingsDialog(QWidget *parent);
