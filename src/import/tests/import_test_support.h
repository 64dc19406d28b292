#pragma once
// Shared fixture of the import tests: a program folder in a temporary directory (settings
// file, html/, image/), Japan's clock fixed at noon of a day, the sample site in-process on a
// free port with that day as its today, and helpers that build what a page file must hold from
// the site's own page builder.
#include "addressing.h"
#include "convert.h"
#include "fixed_clock.h"
#include "guide_state.h"
#include "import_run.h"
#include "inet1.h"
#include "inifile.h"
#include "listbox_model.h"
#include "pages.h"
#include "program_home.h"
#include "sample_site.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

class RecordingProgress : public ImportProgress {
 public:
  void ShowProgress(const QString &text) override {
    texts << text;
    if (onText) onText(text);
  }
  void DateDone(const DateReport &report) override { reports << report; }
  void SiteUnreachable(const QString &caption) override { unreachable << caption; }
  // The report of a date; a report with an invalid date when there is none.
  DateReport reportOf(const QDate &date) const {
    for (const DateReport &r : reports)
      if (r.date == date) return r;
    return {};
  }
  QStringList texts;
  std::function<void(const QString &)> onText;
  QList<DateReport> reports;
  QStringList unreachable;  // captions passed to SiteUnreachable
};

class ImportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    site.setToday(today);
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    home.setSite(site.baseUrl());
    state.strkurl = QStringLiteral("tokyo");
    state.strcurl = sample_site::CableStations().front().code;
    state.intcpage = qint16(sample_site::CableStations().front().pages);
    state.maxday = 2;
    inet.setTimeoutMs(2000);
  }
  void TearDown() override { site.stop(); }

  void setKey(const char *key, int value) {
    ASSERT_EQ(PutIniString("Past", QString::fromLatin1(key), QString::number(value)), 1);
  }
  void selectMedia(qint16 media, qint16 page = 1) {
    state.intMedia = media;
    state.intPage = page;
  }
  // The target (path and query) of an address of the site.
  QString target(const QString &url) const { return url.mid(site.baseUrl().size()); }

  QString pagePath(const QDate &date) const { return HtmlFolder() + MakePageFileName(state, date); }
  QByteArray readFile(const QString &path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool writeFile(const QString &path, const QByteArray &bytes) const {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }

  int slotCount() const { return state.intMedia == Terrestrial ? 6 : 3; }
  qint16 slotHour(int i) const {
    return state.intMedia == Terrestrial ? state.intTerrestrialSlot[i] : state.intBsSlot[i];
  }
  QString slotUrl(const QDate &date, int i) const { return MakeListingUrl(state, date, slotHour(i), state.intPage); }

  // The page that the site builds for an address, straight from its page builder.
  QByteArray sitePage(const QString &url, int exactChars = -1) const {
    const auto rq = sample_site::ParseListingTarget(target(url), today);
    EXPECT_TRUE(rq.has_value()) << url.toStdString();
    if (!rq) return {};
    return exactChars >= 0 ? sample_site::BuildListingPage(*rq, exactChars) : sample_site::BuildListingPage(*rq);
  }

  // What a date's page file must hold: its slot pages converted in slot order and the
  // closing text. strPrevHour and list3 carry over as they do in the import.
  QByteArray expectedPage(const QDate &date, QString &strPrevHour, ListBoxModel &list3,
                          const std::function<QByteArray(int, const QString &)> &page = {}) {
    GuideState s = state;
    list3.Clear();
    QByteArray out;
    for (int i = 0; i < slotCount(); ++i) {
      const QString url = slotUrl(date, i);
      s.bytSource = page ? page(i, url) : sitePage(url);
      ConvertSlotPage(s, qint16(i), strPrevHour, list3);
      out += s.bytOutput;
    }
    return out + "</TABLE></BODY></HTML>";
  }

  // Every entry of a folder, hidden ones included: a temporary file left behind shows here.
  static QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }

  // Requests to the site whose target begins with prefix.
  QStringList requestsTo(const QString &prefix) const {
    QStringList out;
    for (const QString &t : site.requests())
      if (t.startsWith(prefix)) out << t;
    return out;
  }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  const QDate today = clock.Today();
  ProgramHome home;
  SampleSite site;
  GuideState state;
  Inet1 inet;
  ListBoxModel list3{true};
  RecordingProgress progress;
};

inline int RunImportTests(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
