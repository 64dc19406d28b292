/*
 * Runs the current test again in a forked child that has a size-limited tmpfs of its own, so that
 * code can be tried against a disk that really fills up. The parent makes the mount point, and the
 * child mounts there in a private mount namespace and executes the same binary, filtered to that
 * one test. The mount path travels in an environment variable; finding it is how the constructor
 * knows that it is inside, where filling and measuring the disk make sense. A pipe tells the
 * parent whether the setup worked, and the exit status tells how the test ended.
 */
#include "small_disk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr char kPathVariable[] = "KANVURO_SMALL_DISK";

// Writes all of text to fd; only system calls, so that it can run between fork and exec.
void writeAll(int fd, const char *text, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    size -= size_t(n);
  }
}

// Reports a failed step to the parent through the pipe and ends the child.
[[noreturn]] void childFails(int pipeFd, const char *step, int code) {
  // Saved first, because the writes below can change errno.
  const int err = errno;
  writeAll(pipeFd, step, std::strlen(step));
  writeAll(pipeFd, ": ", 2);
  const char *reason = std::strerror(err);  // a static table; nothing is allocated
  writeAll(pipeFd, reason, std::strlen(reason));
  ::_exit(code);
}

bool writeProcFile(const char *path, const char *text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t size = std::strlen(text);
  // One write and no retry: the kernel takes an ID map only as a whole, so a short write counts as
  // failure.
  const bool ok = ::write(fd, text, size) == ssize_t(size);
  ::close(fd);
  return ok;
}

}  // namespace

SmallDisk::SmallDisk(qint64 bytes) : bytes_(bytes) {
  const QByteArray inside = qgetenv(kPathVariable);
  if (!inside.isEmpty()) {
    inside_ = true;
    path_ = QFile::decodeName(inside);
  }
}

void SmallDisk::RunCurrentTestInside() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();

  char exe[4096];
  const ssize_t exeLength = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(exeLength, 0) << std::strerror(errno);
  exe[exeLength] = '\0';

  char mountPoint[] = "/tmp/kanvuro-small-disk-XXXXXX";
  ASSERT_NE(::mkdtemp(mountPoint), nullptr) << std::strerror(errno);
  const std::string options = "size=" + std::to_string(bytes_) + ",mode=0777";

  // Everything the child needs is made before the fork: between fork and exec it only makes
  // system calls.
  const std::string pathVariable = std::string(kPathVariable) + "=" + mountPoint;
  std::vector<char *> envp;
  // An inherited entry is dropped, so that the child finds only the path appended below.
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, kPathVariable, sizeof kPathVariable - 1) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char *>(pathVariable.c_str()));
  envp.push_back(nullptr);
  std::vector<char *> argv = {exe, const_cast<char *>(filter.c_str()), nullptr};
  const bool root = ::geteuid() == 0;
  // Read before the fork, since the IDs show as unmapped once the child is in a new user
  // namespace. With user 1000 the map is "0 1000 1": root inside stands for 1000 outside, for one
  // ID.
  const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
  const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";

  int report[2];
  // Close-on-exec makes a successful execve close the child's write end, so the parent reads end
  // of file with no text.
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0) << std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    if (root) {
      if (::unshare(CLONE_NEWNS) != 0) childFails(report[1], "unshare(CLONE_NEWNS)", 77);
    } else {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) childFails(report[1], "unshare(CLONE_NEWUSER)", 77);
      // Must precede gid_map, which the kernel refuses from an unprivileged process while
      // setgroups is allowed.
      writeProcFile("/proc/self/setgroups", "deny");
      if (!writeProcFile("/proc/self/uid_map", uidMap.c_str()) ||
          !writeProcFile("/proc/self/gid_map", gidMap.c_str()))
        childFails(report[1], "uid_map", 77);
    }
    // Nothing mounted here may reach the mounts of the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      childFails(report[1], "mount --make-rprivate /", 77);
    if (::mount("tmpfs", mountPoint, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      childFails(report[1], "mount -t tmpfs", 77);
    ::execve(exe, argv.data(), envp.data());
    // Reached only when execve returns. Code 127 makes the parent fail the test, where 77 makes it
    // skip.
    childFails(report[1], "execve", 127);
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
  ::rmdir(mountPoint);

  if (!childError.empty()) {
    // Needs text from the pipe as well, so a test that itself exits with 77 is not taken for a
    // skip.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
      GTEST_SKIP() << "no small file system can be mounted here (" << childError << ")";
    FAIL() << "the test could not be started on a small disk: " << childError;
  }
  if (WIFSIGNALED(status)) FAIL() << "the test on the small disk ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed on the small disk (its output is above)";
}

qint64 SmallDisk::Fill() const {
  const QByteArray path = QFile::encodeName(QDir(path_).filePath(QStringLiteral("filler")));
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  qint64 total = 0;
  static const std::vector<char> chunk(64 * 1024, 'f');
  // Each size is repeated until it fails, then halved from 65536 down to 1, so that room too small
  // for a large write is used up too.
  for (size_t size = chunk.size(); size > 0; size /= 2) {
    for (;;) {
      const ssize_t n = ::write(fd, chunk.data(), size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += n;
    }
  }
  ::close(fd);
  return total;
}

void SmallDisk::Unfill() const { QFile::remove(QDir(path_).filePath(QStringLiteral("filler"))); }

qint64 SmallDisk::FreeBytes() const {
  struct statvfs st;
  if (::statvfs(QFile::encodeName(path_).constData(), &st) != 0) return -1;
  // Blocks open to unprivileged users times the fragment size: 16 blocks of 4096 give 65536.
  return qint64(st.f_bavail) * qint64(st.f_frsize);
}
