// The manual pages of the installed programs, as the build fills them in: each formats without a
// warning of groff, and each says what the program's --help says: the same options in its
// OPTIONS section (and none other in its SYNOPSIS), and, where --help lists the exit statuses,
// the same ones in its EXIT STATUS section. --help works without a display.
#include "fixed_clock.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An option as the usage texts and the pages write it: a dash or two and a name, not within a
// word (yyyy-mm-dd) and not a name ending in a dash (the method -lh5-).
const QRegularExpression kOption(QStringLiteral("(?<![\\w-])--?[A-Za-z](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?![\\w-])"));

QStringList Sorted(QSet<QString> set) {
  QStringList list(set.begin(), set.end());
  std::sort(list.begin(), list.end());
  return list;
}

QSet<QString> Options(const QString &text) {
  QSet<QString> found;
  for (auto it = kOption.globalMatch(text); it.hasNext();) found << it.next().captured();
  return found;
}

// A line of roff as plain text: font changes and zero-width escapes gone, \- a dash; of a macro
// line, the arguments without their quotes.
QString PlainLine(QString line) {
  static const QRegularExpression font(QStringLiteral("\\\\f(\\(..|\\[[^]]*\\]|.)"));
  line.remove(font);
  line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
  for (const char *escape : {"\\:", "\\&", "\\c", "\\%"}) line.remove(QLatin1String(escape));
  if (line.startsWith(u'.')) {
    line = line.section(u' ', 1);
    line.remove(u'"');
  }
  return line;
}

struct ManualPage {
  QString program;
  QStringList synopsisLines;    // as plain text
  QStringList optionLines;
  QStringList exitStatusTags;   // the tags of the EXIT STATUS section's .TP paragraphs
};

ManualPage ReadManualPage(const QString &path) {
  ManualPage page;
  page.program = QFileInfo(path).completeBaseName();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return page;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  const QStringList synopsisSections = {"SYNOPSIS", "書式"};
  const QStringList optionSections = {"OPTIONS", "オプション"};
  const QStringList exitSections = {"EXIT STATUS", "終了ステータス"};
  QString section;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString &line = lines[i];
    if (line.startsWith(QLatin1String(".\\\""))) continue;
    if (line.startsWith(QLatin1String(".SH "))) {
      section = PlainLine(line).trimmed();
      continue;
    }
    if (synopsisSections.contains(section)) page.synopsisLines << PlainLine(line);
    if (optionSections.contains(section)) page.optionLines << PlainLine(line);
    if (exitSections.contains(section) && line == QLatin1String(".TP") && i + 1 < lines.size())
      page.exitStatusTags << PlainLine(lines[i + 1]).trimmed();
  }
  return page;
}

// The exit statuses that a usage text lists after "終了コード:": each number that opens an item.
QStringList UsageExitStatuses(const QString &usage) {
  const qsizetype start = usage.indexOf(QStringLiteral("終了コード:"));
  if (start < 0) return {};
  static const QRegularExpression item(QStringLiteral("(?:^|:|、|\\n)\\s*(\\d+)(?!\\d)"));
  QStringList statuses;
  for (auto it = item.globalMatch(usage.mid(start)); it.hasNext();) statuses << it.next().captured(1);
  return statuses;
}

QStringList LeadingNumbers(const QStringList &tags) {
  static const QRegularExpression number(QStringLiteral("^(\\d+)"));
  QStringList numbers;
  for (const QString &tag : tags) numbers << number.match(tag).captured(1);
  return numbers;
}

struct Outcome {
  int exitCode = -1;
  QString out, err;
};

Outcome RunProgram(const QString &program, const QStringList &args) {
  QProcessEnvironment env = ChildEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(qEnvironmentVariable("KANVURO_BIN_DIR") + "/" + program, args);
  Outcome r;
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.exitCode = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QStringList Pages() { return QString::fromUtf8(KANVURO_MANUAL_PAGES).split(u',', Qt::SkipEmptyParts); }

TEST(ManualPageTest, EveryProgramHasAnEnglishAndAJapanesePage) {
  const QStringList pages = Pages();
  for (const QString &program : QString::fromUtf8(KANVURO_PROGRAMS).split(u',', Qt::SkipEmptyParts)) {
    for (const char *language : {"en", "ja"}) {
      const QString page = QStringLiteral("%1/%2/%3.1").arg(KANVURO_MANUAL_DIR, language, program);
      EXPECT_TRUE(pages.contains(page) && QFileInfo(page).isFile()) << page.toStdString();
    }
  }
}

TEST(ManualPageTest, PagesFormatWithoutWarnings) {
  for (const QString &page : Pages()) {
    SCOPED_TRACE(page.toStdString());
    QProcessEnvironment env = ChildEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    QProcess groff;
    groff.setProcessEnvironment(env);
    groff.start("groff", {"-k", "-man", "-Tutf8", "-ww", "-z", page});
    ASSERT_TRUE(groff.waitForFinished(30000)) << "groff did not end";
    EXPECT_EQ(groff.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(groff.readAllStandardError()), QString());
  }
}

TEST(ManualPageTest, PagesNameTheOptionsAndExitStatusesOfHelp) {
  QHash<QString, Outcome> help;
  for (const QString &path : Pages()) {
    SCOPED_TRACE(path.toStdString());
    const ManualPage page = ReadManualPage(path);
    if (!help.contains(page.program)) help.insert(page.program, RunProgram(page.program, {"--help"}));
    const Outcome &usage = help[page.program];
    ASSERT_EQ(usage.exitCode, 0) << usage.err.toStdString();
    ASSERT_FALSE(usage.out.isEmpty());
    EXPECT_EQ(usage.err, QString());

    const QSet<QString> usageOptions = Options(usage.out);
    EXPECT_TRUE(usageOptions.contains("--help")) << usage.out.toStdString();
    EXPECT_EQ(Sorted(Options(page.optionLines.join(u'\n'))), Sorted(usageOptions)) << usage.out.toStdString();
    EXPECT_FALSE(page.synopsisLines.isEmpty());
    EXPECT_TRUE(usageOptions.contains(Options(page.synopsisLines.join(u'\n'))))
        << "the synopsis names an option that --help does not";

    const QStringList usageStatuses = UsageExitStatuses(usage.out);
    if (!usageStatuses.isEmpty()) EXPECT_EQ(LeadingNumbers(page.exitStatusTags), usageStatuses);
  }
  EXPECT_FALSE(help.isEmpty());
}

}  // namespace
