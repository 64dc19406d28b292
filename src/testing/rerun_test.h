#pragma once
// Runs the current test a second time in a child process of its own, for the small disk and the
// ordinary user: the first run only waits for the child and reports how its run went.
#include <functional>
#include <string>

struct RerunSetting {
  // Added to the child's environment (replacing a value it had), so that it knows itself.
  std::string variable;
  std::string value;
  // Made by the child before it runs the test: system calls only, since it runs between fork
  // and exec. Answers the name of the step that failed, with errno set, or nullptr.
  std::function<const char *()> prepare;
  // What could not be done here when prepare fails, e.g. "no small file system can be mounted
  // here"; the test is then skipped with it and the reason.
  std::string cannotHere;
  // How the child runs the test, e.g. "on the small disk", for the failure messages.
  std::string where;
};

// Records a skip when prepare failed, a failure when the child could not run the test, ended by
// a signal or failed the test (its output shows above).
void RerunCurrentTest(const RerunSetting &setting);

// Writes all of text to fd with system calls only, for a child between fork and exec.
void ChildWrite(int fd, const char *text);
