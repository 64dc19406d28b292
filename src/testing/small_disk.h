#pragma once
// A real, small file system for tests of what happens when the disk is full.
//
// A test that needs one starts with
//
//   SMALL_DISK_OR_RETURN(disk, 256 * 1024);
//   ... disk.Path() is the empty root of a tmpfs of that size ...
//
// The test then runs a second time in a child process of its own, in a private mount namespace
// in which a tmpfs of the given size is mounted at disk.Path(); the first run only waits for
// that child and fails when the child's run failed. As root the namespace is made directly; as
// an ordinary user inside a user namespace (as "unshare -rm" does). Where neither is possible
// the test is skipped with the reason. Nothing is mounted outside the child, so nothing is left
// mounted when a test crashes.
//
// Programs that the test starts inside (QProcess) see the same small disk.
#include <QString>

#include <gtest/gtest.h>

class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes);

  // True in the child, where the small disk is mounted.
  bool Inside() const { return inside_; }
  // Its mount point (valid inside).
  const QString &Path() const { return path_; }

  // Runs the current test again in the child and waits for it; records a failure when the
  // child's run failed, a skip when no small disk can be made here.
  void RunCurrentTestInside();

  // Fills the remaining space with a file "filler" in Path(), so that the next write of any
  // size fails for lack of space. Returns the bytes taken.
  qint64 Fill() const;
  // Removes the filler (the space comes back).
  void Unfill() const;
  // Free bytes as the file system reports them.
  qint64 FreeBytes() const;

 private:
  qint64 bytes_;
  bool inside_ = false;
  QString path_;
};

#define SMALL_DISK_OR_RETURN(disk, bytes) \
  SmallDisk disk(bytes);                  \
  if (!disk.Inside()) {                   \
    disk.RunCurrentTestInside();          \
    return;                               \
  }
