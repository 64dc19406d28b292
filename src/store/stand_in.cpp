// Stand-ins until the store's dialogs land; they only run the end steps of the commands.
#include "cleanup.h"
#include "removable_media.h"

void ShowCleanupDialog(QWidget *) {}

static void endSteps(WindowOps &w) {
  w.EnableControls();
  w.CurrentCommand();
  w.SyncAddressBar();
}
void ExportToRemovableMedia(WindowOps &w) { endSteps(w); }
void ImportFromRemovableMedia(WindowOps &w) { endSteps(w); }
