/*
 * Gives a test a tmpfs of limited size by running that test again in a child with its own mount
 * namespace. The first run finds kPathVariable unset and hands RerunCurrentTest a prepare step
 * that mounts the tmpfs; in the child the constructor takes the path from the variable. Fill,
 * Unfill and FreeBytes work on that path, so they belong in the child.
 */
#include "small_disk.h"

#include "rerun_test.h"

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
#include <unistd.h>
#include <vector>

namespace {

constexpr char kPathVariable[] = "KANVURO_SMALL_DISK";

bool writeProcFile(const char *path, const char *text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t size = std::strlen(text);
  // The text must go in one write: the kernel takes an id map only once.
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
  char mountPoint[] = "/tmp/kanvuro-small-disk-XXXXXX";
  ASSERT_NE(::mkdtemp(mountPoint), nullptr) << std::strerror(errno);
  const std::string options = "size=" + std::to_string(bytes_) + ",mode=0777";
  const bool root = ::geteuid() == 0;
  // Inside id, outside id, count: user 1000 gives "0 1000 1". Read before unshare, after which the
  // unmapped id would be reported differently.
  const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
  const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";

  RerunSetting setting;
  setting.variable = kPathVariable;
  setting.value = mountPoint;
  setting.cannotHere = "no small file system can be mounted here";
  setting.where = "on the small disk";
  // A private mount namespace (inside a user namespace without root) with the tmpfs mounted.
  setting.prepare = [&]() -> const char * {
    if (root) {
      if (::unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
    } else {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "unshare(CLONE_NEWUSER)";
      // Without privileges the kernel refuses gid_map until setgroups is denied.
      writeProcFile("/proc/self/setgroups", "deny");
      if (!writeProcFile("/proc/self/uid_map", uidMap.c_str()) ||
          !writeProcFile("/proc/self/gid_map", gidMap.c_str()))
        return "uid_map";
    }
    // Nothing mounted here may reach the mounts of the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mount --make-rprivate /";
    if (::mount("tmpfs", mountPoint, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return "mount -t tmpfs";
    return nullptr;
  };
  // The lambda's references to locals hold because this call waits for the child.
  RerunCurrentTest(setting);
  ::rmdir(mountPoint);
}

qint64 SmallDisk::Fill() const {
  const QByteArray path = QFile::encodeName(QDir(path_).filePath(QStringLiteral("filler")));
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  qint64 total = 0;
  static const std::vector<char> chunk(64 * 1024, 'f');
  // Sizes halve from 65536 down to 1, so the last gap is filled too; a write may be short, hence n
  // is added.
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
  // Blocks count in f_frsize units: 64 free blocks of 4096 give 262144 bytes.
  return qint64(st.f_bavail) * qint64(st.f_frsize);
}
