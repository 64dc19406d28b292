#include "frmset.h"

#include "program_exit.h"

// Stand-in until the settings dialog lands: a start without settings ends at once.
void ShowSettingsDialog(QWidget *) { EndProgramNow(0); }
