#pragma once
// A desktop entry checked by desktop-file-validate (desktop-file-utils), as the desktops read it:
// the check passes when the tool reports nothing at all, no error, warning or hint.
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

inline ::testing::AssertionResult ValidDesktopEntry(const QString &path) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral("desktop-file-validate"), {path});
  if (!tool.waitForStarted(10000))
    return ::testing::AssertionFailure() << "desktop-file-validate did not start (package desktop-file-utils): "
                                         << tool.errorString().toStdString();
  if (!tool.waitForFinished(30000)) {
    tool.kill();
    tool.waitForFinished(5000);
    return ::testing::AssertionFailure() << "desktop-file-validate did not end";
  }
  const QString report = QString::fromUtf8(tool.readAll()).trimmed();
  if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 || !report.isEmpty())
    return ::testing::AssertionFailure() << "desktop-file-validate " << path.toStdString() << " (exit "
                                         << tool.exitCode() << "):\n"
                                         << report.toStdString();
  return ::testing::AssertionSuccess();
}
