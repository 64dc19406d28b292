#include "rerun_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Exit codes of a child that did not get to run the test.
constexpr int kPrepareFailed = 77;
constexpr int kExecFailed = 127;
constexpr char kFaketimeShared[] = "FAKETIME_SHARED=";

// Reports a failed step to the parent through the pipe and ends the child.
[[noreturn]] void childFails(int pipeFd, const char *step, int code) {
  const char *reason = std::strerror(errno);  // a static table; nothing is allocated
  ChildWrite(pipeFd, step);
  ChildWrite(pipeFd, ": ");
  ChildWrite(pipeFd, reason);
  ::_exit(code);
}

}  // namespace

void ChildWrite(int fd, const char *text) {
  for (size_t size = std::strlen(text); size > 0;) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= size_t(n);
  }
}

void RerunCurrentTest(const RerunSetting &setting) {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();

  char exe[4096];
  const ssize_t exeLength = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(exeLength, 0) << std::strerror(errno);
  exe[exeLength] = '\0';

  // Everything the child needs is made before the fork: between fork and exec it only makes
  // system calls.
  // Without libfaketime's shared state (FAKETIME_SHARED, where the tests run under it): its
  // semaphore is its creator's alone, and a child as another user fails to open it.
  std::string assignment = setting.variable + "=" + setting.value;
  std::vector<char *> envp;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, assignment.c_str(), setting.variable.size() + 1) != 0 &&
        std::strncmp(*e, kFaketimeShared, std::strlen(kFaketimeShared)) != 0)
      envp.push_back(*e);
  envp.push_back(assignment.data());
  envp.push_back(nullptr);
  char *argv[] = {exe, filter.data(), nullptr};

  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0) << std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    if (const char *failed = setting.prepare()) childFails(report[1], failed, kPrepareFailed);
    ::execve(exe, argv, envp.data());
    childFails(report[1], "execve", kExecFailed);
  }
  ::close(report[1]);
  ASSERT_GT(pid, 0) << std::strerror(errno);

  std::string childError;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    childError.append(buf, size_t(n));
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (!childError.empty()) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == kPrepareFailed)
      GTEST_SKIP() << setting.cannotHere << " (" << childError << ")";
    FAIL() << "the test could not be started " << setting.where << ": " << childError;
  }
  if (WIFSIGNALED(status)) FAIL() << "the test " << setting.where << " ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed " << setting.where << " (its output is above)";
}
