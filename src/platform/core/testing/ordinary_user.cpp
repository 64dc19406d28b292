#include "ordinary_user.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Set in the environment of the child that runs a test again as the ordinary user.
constexpr char kChildVariable[] = "KANVURO_AS_ORDINARY_USER";

// Takes on the user with only the given supplementary groups; 0, or the errno of the step that
// failed. Only system calls, so that it can run between fork and exec.
int TakeOn(const OrdinaryUser &user, const std::vector<gid_t> &groups, const char **step) {
  *step = "setgroups";
  if (::setgroups(groups.size(), groups.data()) != 0) return errno;
  *step = "setresgid";
  if (::setresgid(user.gid, user.gid, user.gid) != 0) return errno;
  *step = "setresuid";
  if (::setresuid(user.uid, user.uid, user.uid) != 0) return errno;
  return 0;
}

void WriteAll(int fd, const char *text) {
  for (size_t size = std::strlen(text); size > 0;) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= size_t(n);
  }
}

}  // namespace

bool RunsAsRoot() { return ::geteuid() == 0; }

OrdinaryUser TheOrdinaryUser() {
  if (!RunsAsRoot()) return {::getuid(), ::getgid()};
  const passwd *pw = ::getpwnam("nobody");
  const group *gr = ::getgrnam("nogroup");
  return {pw ? pw->pw_uid : 65534, gr ? gr->gr_gid : 65534};
}

void RunCurrentTestAsOrdinaryUser() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  // A child that is root still would only start another one.
  ASSERT_TRUE(qEnvironmentVariableIsEmpty(kChildVariable)) << "the child still runs as root";
  const OrdinaryUser user = TheOrdinaryUser();
  const std::vector<gid_t> noGroups;

  char exe[4096];
  const ssize_t exeLength = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(exeLength, 0) << std::strerror(errno);
  exe[exeLength] = '\0';
  // Everything the child needs is made before the fork: between fork and exec it only makes
  // system calls.
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char *argv[] = {exe, filter.data(), nullptr};
  std::string mark = std::string(kChildVariable) + "=1";
  std::vector<char *> envp;
  for (char **e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(mark.data());
  envp.push_back(nullptr);

  // A child that cannot take on the user or start the test says why through the pipe.
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0) << std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const char *step = "";
    int err = TakeOn(user, noGroups, &step);
    if (err == 0) {
      ::execve(exe, argv, envp.data());
      step = "execve";
      err = errno;
    }
    WriteAll(report[1], step);
    WriteAll(report[1], ": ");
    WriteAll(report[1], std::strerror(err));  // a static table; nothing is allocated
    ::_exit(126);
  }
  ::close(report[1]);
  ASSERT_GT(pid, 0) << std::strerror(errno);
  std::string childError;
  char buf[256];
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
  if (!childError.empty()) GTEST_SKIP() << "the test cannot run as the user nobody here (" << childError << ")";
  if (WIFSIGNALED(status)) FAIL() << "the test as the user nobody ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed as the user nobody (its output is above)";
}

void StartAsOrdinaryUser(QProcess &process, const QString &program, const QStringList &args,
                         const std::vector<gid_t> &groups) {
  if (RunsAsRoot()) {
    const OrdinaryUser user = TheOrdinaryUser();
    process.setChildProcessModifier([user, groups] {
      const char *step = "";
      if (const int err = TakeOn(user, groups, &step); err != 0) {
        WriteAll(STDERR_FILENO, "cannot take on the user nobody: ");
        WriteAll(STDERR_FILENO, step);
        WriteAll(STDERR_FILENO, ": ");
        WriteAll(STDERR_FILENO, std::strerror(err));
        WriteAll(STDERR_FILENO, "\n");
        ::_exit(126);
      }
    });
  }
  process.start(program, args);
}
