#pragma once
// The program folder of a test: a temporary folder with html/ and image/ (or a folder the test
// gives, e.g. a small disk's), which KANVURO_HOME names for the test's own process while the
// ProgramHome lives, and for every program the test starts with environment(). A listings site
// given to it is named by KANVURO_SITE_BASE the same way. Both variables are put back as they
// were when it goes.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class ProgramHome {
 public:
  ProgramHome();
  // An existing folder; html/ and image/ are made in it.
  explicit ProgramHome(const QString &folder);
  ~ProgramHome();
  ProgramHome(const ProgramHome &) = delete;
  ProgramHome &operator=(const ProgramHome &) = delete;

  bool isValid() const { return valid_; }
  const QString &path() const { return path_; }
  QString html(const QString &name = QString()) const { return path_ + QStringLiteral("/html/") + name; }
  QString image(const QString &name = QString()) const { return path_ + QStringLiteral("/image/") + name; }
  QString ini() const { return path_ + QStringLiteral("/iniTevimo.ini"); }
  QString filePath(const QString &relative) const { return path_ + u'/' + relative; }

  // The listings site of the test (KANVURO_SITE_BASE).
  void setSite(const QString &base);

  // The environment of a program the test starts: the test's own (TZ and the locale pass
  // through) with KANVURO_HOME and the site of this folder.
  QProcessEnvironment environment() const;

 private:
  void name();

  std::unique_ptr<QTemporaryDir> dir_;
  QString path_;
  QString site_;
  bool valid_ = false;
  std::optional<QByteArray> savedHome_;
  std::optional<QByteArray> savedSite_;
};

// Sets an environment variable for the life of a scope and puts it back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const QByteArray &value);  // a null value unsets it
  explicit ScopedEnv(const char *name);  // leaves it as it is, to be put back at the end
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  QByteArray name_;
  std::optional<QByteArray> saved_;
};

// The text the system gives for an error number (ENOSPC, say) in the locale the environment
// names, as a program that the test starts reports it.
QString SystemErrorText(int errnum);
