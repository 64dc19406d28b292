#pragma once
class QWidget;

// Shows the listing file cleanup dialog modally and returns when it has closed.
void ShowCleanupDialog(QWidget *parent);
