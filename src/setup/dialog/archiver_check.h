#pragma once
// Whether the LZH archiver that export and import to removable media use can be relied on.
#include <functional>

// Packs a small file into an archive in a temporary folder with the archiver's "a" command,
// unpacks it again with "e" and compares the bytes. true when the round trip gave the file back.
bool ArchiverUsable();

// Tests: a hook that answers ArchiverUsable instead of the round trip; an empty hook restores it.
void SetArchiverCheckHook(std::function<bool()> hook);
