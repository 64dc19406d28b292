#pragma once
// Dialogs that cannot be minimised. Some window managers (openbox) offer a minimise button on
// every dialog whatever the dialog asks for, and minimise the dialog's owner with it: the whole
// program then leaves the screen while a modal dialog waits for an answer. A dialog of the program
// that has no minimise button comes back at once when the window manager minimises it, and with
// it the window it belongs to.
class QWidget;

void KeepUnminimised(QWidget *dialog);
