#pragma once
// Finds another running instance of the program: every instance holds a lock file named after
// its program folder in the user's runtime folder (or the temporary folder). Two instances with
// the same program folder exclude each other; instances of different program folders do not.
// The lock goes when its holder ends, also when the process dies (a stale lock is taken over).
#include <QString>

#include <memory>

class QLockFile;

class InstanceLock {
 public:
  ~InstanceLock();
  // The lock for the program folder, or nullptr when another live process (or another lock
  // object of this process) holds it.
  static std::unique_ptr<InstanceLock> Acquire(const QString &programFolder);
  // Path of the lock file for a program folder.
  static QString LockPath(const QString &programFolder);

 private:
  explicit InstanceLock(std::unique_ptr<QLockFile> file);
  std::unique_ptr<QLockFile> file_;
};
