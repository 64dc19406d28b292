#pragma once
// Ends the whole program at once: no window runs its closing steps (the settings dialog
// ends the program this way after saving). Tests replace the exit with a hook; then the call
// returns, so every caller returns right after it.
#include <functional>

void EndProgramNow(int status = 0);
void SetProgramExitHook(std::function<void(int)> hook);
