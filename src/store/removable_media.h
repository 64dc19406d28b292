#pragma once
#include "window_ops.h"

// The "書" command: writes the store to a folder the user picks, as a folder copy or as archives.
void ExportToRemovableMedia(WindowOps &window);
// The "読" command: reads a store written by the export back into the local store.
void ImportFromRemovableMedia(WindowOps &window);
