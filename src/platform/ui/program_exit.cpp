/*
 * Passes the status to an installed hook and returns; with none installed, ends the process
 * without running destructors.
 */
#include "program_exit.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::function<void(int)> &hook() {
  static std::function<void(int)> h;
  return h;
}
}  // namespace

void SetProgramExitHook(std::function<void(int)> h) { hook() = std::move(h); }

void EndProgramNow(int status) {
  if (hook()) {
    hook()(status);
    return;
  }
  // _Exit need not write out buffered stdio output.
  std::fflush(nullptr);
  std::_Exit(status);
}
