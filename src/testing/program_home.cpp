/*
 * Points the test process at a program folder through environment variables and puts the old
 * values back afterwards. Both ProgramHome constructors end in name(), which saves the variables
 * before changing one, and the destructors restore from those copies. The environment is shared by
 * the whole process, so objects that change the same variable must end in reverse order of
 * creation.
 */
#include "program_home.h"

#include "fixed_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string.h>

namespace {

// Unset and set-but-empty stay distinct: nullopt makes Restore unset the variable, an empty array
// sets it to empty again.
std::optional<QByteArray> Saved(const char *name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qgetenv(name);
}

void Restore(const char *name, const std::optional<QByteArray> &saved) {
  if (saved)
    qputenv(name, *saved);
  else
    qunsetenv(name);
}

}  // namespace

ProgramHome::ProgramHome() : dir_(std::make_unique<QTemporaryDir>()) {
  path_ = dir_->path();
  valid_ = dir_->isValid();
  name();
}

ProgramHome::ProgramHome(const QString &folder) : path_(QDir::cleanPath(folder)) {
  valid_ = QFileInfo(path_).isDir();
  name();
}

void ProgramHome::name() {
  savedHome_ = Saved("KANVURO_HOME");
  savedSite_ = Saved("KANVURO_SITE_BASE");
  // The saving comes before this return because the destructor restores unconditionally, even for
  // an invalid folder.
  if (!valid_) return;
  valid_ = QDir(path_).mkpath(QStringLiteral("html")) && QDir(path_).mkpath(QStringLiteral("image"));
  qputenv("KANVURO_HOME", QFile::encodeName(path_));
}

ProgramHome::~ProgramHome() {
  Restore("KANVURO_HOME", savedHome_);
  Restore("KANVURO_SITE_BASE", savedSite_);
}

void ProgramHome::setSite(const QString &base) {
  site_ = base;
  qputenv("KANVURO_SITE_BASE", base.toUtf8());
}

QProcessEnvironment ProgramHome::environment() const {
  QProcessEnvironment env = ChildEnvironment();
  env.insert(QStringLiteral("KANVURO_HOME"), path_);
  if (!site_.isEmpty()) env.insert(QStringLiteral("KANVURO_SITE_BASE"), site_);
  return env;
}

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value) : name_(name), saved_(Saved(name)) {
  if (value.isNull())
    qunsetenv(name);
  else
    qputenv(name, value);
}

ScopedEnv::ScopedEnv(const char *name) : name_(name), saved_(Saved(name)) {}

ScopedEnv::~ScopedEnv() { Restore(name_.constData(), saved_); }

QString SystemErrorText(int errnum) {
  const locale_t locale = ::newlocale(LC_ALL_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return QString::fromLocal8Bit(std::strerror(errnum));
  // The text is copied before the locale is freed, since the string may belong to it.
  const QString text = QString::fromLocal8Bit(::strerror_l(errnum, locale));
  ::freelocale(locale);
  return text;
}
