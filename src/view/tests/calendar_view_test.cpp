// 予定に追加 in a real view: the context menu over a programme cell of a stored page (the
// programme under the click of a cell that lists several, one past midnight, a column of its own),
// over a line of the results page and of the favourites page, and nowhere else; the file handed
// to the desktop (a handler of the test's own for file: addresses, no desktop program started)
// and read back by python3-icalendar; the place read at every programme of the sample site's
// pages; 名前を付けて保存 through the real dialog; a desktop without a way to open files; a file
// that cannot be written.
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineScript>

#include <functional>
#include <memory>
#include <optional>

#include "calendar_entry.h"
#include "calendar_file.h"
#include "favorites.h"
#include "fixed_clock.h"
#include "icalendar.h"
#include "message_box.h"
#include "sample_store.h"
#include "search_fixture.h"
#include "sjis.h"
#include "store_search_page.h"
#include "web_test_support.h"

using namespace webtest;
using calendar_test::ReadCalendar;

namespace {

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// What the desktop would be handed: the file: addresses given to QDesktopServices::openUrl.
class DesktopHandler : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl &url) { opened << url; }
};

QString Programme(const char *time, const char *title, const char *more = "") {
  return QStringLiteral("<b>%1</b> <b>%2</b>%3").arg(QLatin1String(time), QString::fromUtf8(title), QString::fromUtf8(more));
}

struct Event {
  QString summary, location, start, end;
  QJsonValue description;
};

class CalendarViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && cache_.isValid() && elsewhere_.isValid());
    using namespace search_test;
    // NHK総合's cell of 19 o'clock lists three programmes and reaches into the row of 20 o'clock,
    // whose one cell stands in the column of 東京放送; テレビ東京's lists two of one start.
    const QString cell = QStringLiteral("<td valign=\"top\"%1><font size=\"2\">%2</font></td>");
    page_ = UnicodeToSjis(StoredPage(
        QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送", "テレビ東京"}) +
        QStringLiteral("<tr><td align=\"center\"><A NAME=\"L019\">19</td>") +
        cell.arg(QStringLiteral(" rowspan=\"2\""), Programme("19:00", "ドラマA", "<br>第1話<br>") +
                                                        Programme("19:30", "ニュース", "<br>") + Programme("19:45", "天気")) +
        cell.arg(QString(), Programme("19:00", "ドラマA", "<br>第2話")) +
        cell.arg(QString(), Programme("19:00", "番組X", "<br>") + Programme("19:00", "番組Y")) + QStringLiteral("</tr>\n") +
        QStringLiteral("<tr><td align=\"center\"><A NAME=\"L020\">20</td>") + cell.arg(QString(), Programme("20:00", "野球")) +
        QStringLiteral("</tr>\n") +
        HourRow("L001", 1, {Programme("1:10", "深夜便", "<br>音楽と朗読"), QStringLiteral("お知らせ")}) +
        QStringLiteral("</table>\n")));
    ASSERT_TRUE(WriteFile(home_.html(QStringLiteral("1120261220.htm")), page_));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop_, "open");
    SetMessageHook([this](const QString &text, MsgButtons) {
      messages_ << text;
      return answers_.isEmpty() ? MsgAnswer::Ok : answers_.takeFirst();
    });
    browser_ = std::make_unique<WebBrowser1>();
    browser_->resize(900, 700);
    browser_->show();
  }
  void TearDown() override {
    dialogDriver_.reset();
    browser_.reset();
    SetMessageHook({});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  }

  bool Load(const QString &address) {
    QSignalSpy loaded(browser_.get(), &WebBrowser1::pageLoaded);
    browser_->Navigate(address);
    return loaded.wait(kLoadTimeoutMs);
  }
  // The results page of a query, whole (its summary is in).
  bool LoadResults(const QString &query) {
    return Load(StoreSearchUrl(query).toString()) &&
           QTest::qWaitFor([&] { return Js(QStringLiteral("!!document.getElementById('summary')")).toBool(); },
                           kLoadTimeoutMs);
  }
  QVariant Js(const QString &script) { return RunScript(browser_.get(), script, kLoadTimeoutMs).value_or(QVariant()); }

  // The middle of the nth piece of text (from 0) that reads text, in the view's coordinates.
  std::optional<QPoint> PointOf(const QString &text, int nth = 0) {
    const QVariantList r =
        Js(QStringLiteral("(function(text, nth){var w=document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                          "for(var n=w.nextNode();n;n=w.nextNode()){var at=n.data.indexOf(text);if(at<0||nth-->0)continue;"
                          "var r=document.createRange();r.setStart(n,at);r.setEnd(n,at+text.length);"
                          "var b=r.getBoundingClientRect();return [b.left+b.width/2,b.top+b.height/2];}return null;})(%1,%2)")
               .arg(QStringLiteral("\"%1\"").arg(text))
               .arg(nth))
            .toList();
    if (r.size() != 2) return std::nullopt;
    return QPoint(qRound(r[0].toDouble()), qRound(r[1].toDouble()));
  }
  // Right-clicks at the text as the user does and waits for the context menu.
  QMenu *MenuAt(const QString &text, int nth = 0) {
    const std::optional<QPoint> point = PointOf(text, nth);
    if (!point) {
      ADD_FAILURE() << "no text " << text.toStdString() << " in the page";
      return nullptr;
    }
    QWidget *input = browser_->view()->focusProxy() ? browser_->view()->focusProxy() : browser_->view();
    QTest::mouseClick(input, Qt::RightButton, {}, *point);
    QMenu *menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                         kLoadTimeoutMs))
      ADD_FAILURE() << "no context menu at " << text.toStdString();
    return menu;
  }
  // Every caption of the menu is Japanese (the engine's own come in English).
  static void ExpectJapanese(QMenu *menu) {
    for (QAction *a : menu->actions())
      if (!a->isSeparator())
        EXPECT_FALSE(a->text().contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << a->text().toStdString();
  }
  static QAction *Entry(QMenu *menu, const char *name) {
    for (QAction *a : menu->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  }
  // Picks an entry of the menu with the mouse.
  static void Choose(QMenu *menu, QAction *entry) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
  }
  // Right-click, 予定に追加: the file handed to the desktop.
  QString AddedAt(const QString &text, int nth = 0) {
    const qsizetype before = desktop_.opened.size();
    QMenu *menu = MenuAt(text, nth);
    if (!menu) return QString();
    QAction *add = Entry(menu, "AddToCalendar");
    if (!add) {
      ADD_FAILURE() << "no 予定に追加 at " << text.toStdString();
      menu->close();
      return QString();
    }
    EXPECT_EQ(add->text(), QStringLiteral("予定に追加"));
    Choose(menu, add);
    if (!QTest::qWaitFor([&] { return desktop_.opened.size() > before; }, kLoadTimeoutMs)) {
      ADD_FAILURE() << "nothing was opened for " << text.toStdString();
      return QString();
    }
    EXPECT_EQ(desktop_.opened.size(), before + 1);
    return desktop_.opened.last().toLocalFile();
  }

  // Drives each 名前を付けて保存 dialog that opens, once it is up.
  void OnSaveDialog(std::function<void(QFileDialog *)> drive) {
    dialogDriver_ = std::make_unique<QTimer>();
    dialogDriver_->setInterval(10);
    QObject::connect(dialogDriver_.get(), &QTimer::timeout, [this, drive] {
      for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || !dialog->isVisible() || dialog->property("driven").toBool()) continue;
        dialog->setProperty("driven", true);
        ++dialogs_;
        drive(dialog);
      }
    });
    dialogDriver_->start();
  }
  // What a user does who types a name into the dialog and presses 保存.
  static void SaveAs(QFileDialog *dialog, const QString &path) {
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
      if (b->text() == QStringLiteral("保存")) return b->click();
    ADD_FAILURE() << "no 保存 button";
    dialog->reject();
  }

  static Event EventOf(const QString &path) {
    const QJsonObject cal = ReadCalendar(path);
    EXPECT_TRUE(cal.value("errors").toArray().isEmpty()) << path.toStdString();
    const QJsonObject e = cal.value("events").toArray().at(0).toObject();
    return {e.value("summary").toString(), e.value("location").toString(), e.value("dtstart").toString(),
            e.value("dtend").toString(), e.value("description")};
  }

  ProgramHome home_;
  QTemporaryDir cache_, elsewhere_;
  ScopedEnv cacheEnv_{"XDG_CACHE_HOME", QFile::encodeName(cache_.path())};
  FixedClock clock_{JapanTime(QDate(2026, 12, 20), QTime(18, 0))};
  QByteArray page_;
  DesktopHandler desktop_;
  QStringList messages_;
  QList<MsgAnswer> answers_;
  std::unique_ptr<QTimer> dialogDriver_;
  int dialogs_ = 0;
  std::unique_ptr<WebBrowser1> browser_;
};

// Of a cell that lists three programmes, the one whose lines the click is on; a column of its
// own with the same start; a cell whose column a cell above takes partly (rowspan); the second of
// two of one start; past midnight (1:10 in the row of hour 25) on the next calendar day.
TEST_F(CalendarViewTest, ACellGivesTheProgrammeUnderTheClick) {
  ASSERT_TRUE(Load(home_.html(QStringLiteral("1120261220.htm"))));
  struct Case {
    const char *click;
    int nth;
    Event event;
  };
  const Case cases[] = {
      {"ドラマA", 0, {"ドラマA", "NHK総合", "2026-12-20T19:00:00+09:00", "2026-12-20T19:30:00+09:00", "第1話"}},
      {"第1話", 0, {"ドラマA", "NHK総合", "2026-12-20T19:00:00+09:00", "2026-12-20T19:30:00+09:00", "第1話"}},
      {"ニュース", 0, {"ニュース", "NHK総合", "2026-12-20T19:30:00+09:00", "2026-12-20T19:45:00+09:00", QJsonValue()}},
      {"19:45", 0, {"天気", "NHK総合", "2026-12-20T19:45:00+09:00", "2026-12-21T01:10:00+09:00", QJsonValue()}},
      {"第2話", 0, {"ドラマA", "東京放送", "2026-12-20T19:00:00+09:00", "2026-12-20T20:00:00+09:00", "第2話"}},
      // The second cell of its row, in the third column: NHK総合's cell above covers the second.
      {"野球", 0, {"野球", "東京放送", "2026-12-20T20:00:00+09:00", "2026-12-21T05:00:00+09:00", QJsonValue()}},
      {"番組Y", 0, {"番組Y", "テレビ東京", "2026-12-20T19:00:00+09:00", "2026-12-21T05:00:00+09:00", QJsonValue()}},
      {"深夜便", 0, {"深夜便", "NHK総合", "2026-12-21T01:10:00+09:00", "2026-12-21T05:00:00+09:00", "音楽と朗読"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.click);
    const QString file = AddedAt(QString::fromUtf8(c.click), c.nth);
    ASSERT_FALSE(file.isEmpty());
    const Event e = EventOf(file);
    EXPECT_EQ(e.summary, c.event.summary);
    EXPECT_EQ(e.location, c.event.location);
    EXPECT_EQ(e.start, c.event.start);
    EXPECT_EQ(e.end, c.event.end);
    EXPECT_EQ(e.description, c.event.description);
    // In the calendar folder, named by the event's UID.
    EXPECT_EQ(QFileInfo(file).absolutePath() + u'/', CalendarFolder());
    EXPECT_TRUE(CalendarFolder().startsWith(cache_.path() + u'/'));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(
        QDateTime::fromString(c.event.start, Qt::ISODate).toOffsetFromUtc(9 * 3600).toString("yyyyMMdd'T'HHmmss'-t1-'")))
        << file.toStdString();
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
  // The stored file is as it was.
  EXPECT_EQ(ReadFile(home_.html(QStringLiteral("1120261220.htm"))), page_);
}

// The sample site's pages as the import stores them (a table per slot page, the later ones
// without a header of their own): at the start time of every programme the view reads the place
// of the very programme that the exports list there, each once.
TEST_F(CalendarViewTest, AtEveryProgrammeOfASamplePageItsPlaceIsRead) {
  const QString script = ReadFile(QStringLiteral(":/kanvuro/web/find_in_page.js")) + '\n' +
                         ReadFile(QStringLiteral(":/kanvuro/web/programme_at.js")) +
                         QStringLiteral(R"(
Array.from(document.querySelectorAll('td b')).filter(b => /^\d{1,2}:\d{2}$/.test(b.textContent.trim())).map(b => {
  b.scrollIntoView({block: 'center'});
  var r = b.getBoundingClientRect();
  return [b.textContent.trim(), kanvuroProgrammeAt.cellAt(r.left + r.width / 2, r.top + r.height / 2)];
}))");
  for (const sample_store::Stream stream : {sample_store::Stream{Terrestrial, 1}, sample_store::Stream{Cable, 2}}) {
    SCOPED_TRACE(stream.media);
    const QDate date(2026, 12, 20);
    QString prevHour;
    const QByteArray bytes = sample_store::StoredPage(stream, date, prevHour);
    const QString file = sample_store::PageFileName(stream, date);
    ASSERT_TRUE(WriteFile(home_.html(file), bytes));
    StoredPageName name;
    ASSERT_TRUE(ParseStoredPageName(file, name));
    QStringList listed;
    for (const ListedProgramme &p : ListProgrammes(name, bytes))
      listed << QStringLiteral("%1 %2 %3 %4").arg(p.anchor).arg(p.column).arg(p.start).arg(p.title);
    ASSERT_GT(listed.size(), 50);
    ASSERT_TRUE(Load(home_.html(file)));
    std::optional<QVariant> answer;
    browser_->view()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                            [&answer](const QVariant &v) { answer = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, kLoadTimeoutMs));
    QStringList found;
    for (const QVariant &entry : answer->toList()) {
      const QString time = entry.toList().value(0).toString();
      const QVariantMap at = entry.toList().value(1).toMap();
      ProgrammePlace place{at.value("anchor").toString(), at.value("start", -1).toInt(), QString(),
                           at.value("column", -1).toInt(), QString(), at.value("ordinal").toInt()};
      const std::optional<ListedProgramme> p = FindStoredProgramme(file, place);
      if (!p) {
        ADD_FAILURE() << "nothing at " << time.toStdString() << " of " << at.value("anchor").toString().toStdString()
                      << ", column " << place.column;
        continue;
      }
      EXPECT_EQ(p->start % (24 * 60), QTime::fromString(time.rightJustified(5, u'0'), "HH:mm").msecsSinceStartOfDay() / 60000)
          << time.toStdString();
      found << QStringLiteral("%1 %2 %3 %4").arg(p->anchor).arg(p->column).arg(p->start).arg(p->title);
    }
    listed.sort();
    found.sort();
    EXPECT_EQ(found, listed);
  }
}

// The menu is the engine's (its captions in Japanese), with the two entries above its own; where
// no programme with a time and a station is, the engine's alone.
TEST_F(CalendarViewTest, TheEntriesStandOverAProgrammeAndNowhereElse) {
  ASSERT_TRUE(Load(home_.html(QStringLiteral("1120261220.htm"))));
  QMenu *menu = MenuAt(QStringLiteral("ニュース"));
  ASSERT_NE(menu, nullptr);
  const QList<QAction *> actions = menu->actions();
  ASSERT_GE(actions.size(), 4);
  EXPECT_EQ(actions[0]->objectName(), QStringLiteral("AddToCalendar"));
  EXPECT_EQ(actions[1]->objectName(), QStringLiteral("SaveCalendarFile"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("予定を名前を付けて保存..."));
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_TRUE(actions.contains(browser_->view()->pageAction(QWebEnginePage::Reload)));
  EXPECT_EQ(browser_->view()->pageAction(QWebEnginePage::Reload)->text(), QStringLiteral("再読み込み"));
  ExpectJapanese(menu);
  const qsizetype engineEntries = actions.size() - 3;
  menu->close();

  // The station's name, the hour's label, a cell without a time.
  for (const char *text : {"東京放送", "19", "お知らせ"}) {
    SCOPED_TRACE(text);
    QMenu *other = MenuAt(QString::fromUtf8(text));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Entry(other, "AddToCalendar"), nullptr);
    EXPECT_EQ(Entry(other, "SaveCalendarFile"), nullptr);
    EXPECT_EQ(other->actions().size(), engineEntries);
    other->close();
  }
  EXPECT_TRUE(desktop_.opened.isEmpty());
}

// A line of the results page and one of the favourites page say which programme they are:
// two lines of one row and start, told apart by their station, two of one station by their title.
TEST_F(CalendarViewTest, AResultsLineAndAFavoritesLineGiveTheirProgramme) {
  ASSERT_TRUE(LoadResults(QStringLiteral("ドラマA")));
  ASSERT_EQ(Js(QStringLiteral("document.querySelectorAll('a.hit').length")).toInt(), 2);
  for (const char *station : {"東京放送", "NHK総合"}) {
    SCOPED_TRACE(station);
    const QString file = AddedAt(QString::fromUtf8(station));
    ASSERT_FALSE(file.isEmpty());
    const Event e = EventOf(file);
    EXPECT_EQ(e.summary, QStringLiteral("ドラマA"));
    EXPECT_EQ(e.location, QString::fromUtf8(station));
    EXPECT_EQ(e.start, QStringLiteral("2026-12-20T19:00:00+09:00"));
    EXPECT_EQ(e.description, QString::fromUtf8(station) == QStringLiteral("東京放送") ? "第2話" : "第1話");
  }
  // A line is a link: the engine's entries for a link, in Japanese too.
  QMenu *link = MenuAt(QStringLiteral("東京放送"));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->actions().contains(browser_->view()->pageAction(QWebEnginePage::CopyLinkToClipboard)));
  ExpectJapanese(link);
  link->close();
  // Two of one row, start and station: the title tells (a click on the part of it that the
  // search did not mark).
  ASSERT_TRUE(LoadResults(QStringLiteral("番組")));
  for (const char *letter : {"Y", "X"}) {
    const QString file = AddedAt(QString::fromUtf8(letter));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(EventOf(file).summary, QStringLiteral("番組") + QString::fromUtf8(letter));
  }
  // A line of a programme without a time has no entry.
  ASSERT_TRUE(LoadResults(QStringLiteral("お知らせ")));
  QMenu *none = MenuAt(QStringLiteral("お知らせ"), 1);  // after the page's heading
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(Entry(none, "AddToCalendar"), nullptr);
  none->close();

  QString message;
  ASSERT_TRUE(SaveFavorites({{QStringLiteral("深夜便"), false, 5}}, &message)) << message.toStdString();
  ASSERT_TRUE(Load(QStringLiteral("kanvuro-store://local/favorites")));
  const QString file = AddedAt(QStringLiteral("深夜便"));
  ASSERT_FALSE(file.isEmpty());
  const Event e = EventOf(file);
  EXPECT_EQ(e.summary, QStringLiteral("深夜便"));
  EXPECT_EQ(e.location, QStringLiteral("NHK総合"));
  EXPECT_EQ(e.start, QStringLiteral("2026-12-21T01:10:00+09:00"));
  EXPECT_EQ(e.end, QStringLiteral("2026-12-21T05:00:00+09:00"));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
}

// 予定を名前を付けて保存...: the dialog in Japanese offers the title as the name; the suffix is
// added; an existing file is replaced only after the question, whose いいえ brings the dialog
// back and leaves the file as it was.
TEST_F(CalendarViewTest, SaveAsWritesWhereTheUserPicks) {
  ASSERT_TRUE(Load(home_.html(QStringLiteral("1120261220.htm"))));
  const QString chosen = elsewhere_.filePath(QStringLiteral("番組"));
  OnSaveDialog([&](QFileDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("名前を付けて保存"));
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("ニュース.ics"));
    for (auto [name, text] : {std::pair{"lookInLabel", "場所:"}, std::pair{"fileNameLabel", "ファイル名:"},
                              std::pair{"fileTypeLabel", "ファイルの種類:"}}) {
      auto *caption = d->findChild<QLabel *>(QLatin1String(name));
      ASSERT_NE(caption, nullptr) << name;
      EXPECT_EQ(caption->text(), QString::fromUtf8(text)) << name;
    }
    EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("iCalendar ファイル (*.ics)")});
    SaveAs(d, chosen);
  });
  const auto saveAt = [&](const QString &text) {
    QMenu *menu = MenuAt(text);
    ASSERT_NE(menu, nullptr);
    QAction *save = Entry(menu, "SaveCalendarFile");
    ASSERT_NE(save, nullptr);
    const int before = dialogs_;
    Choose(menu, save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_ > before && !QApplication::activeModalWidget(); }, kLoadTimeoutMs));
  };
  saveAt(QStringLiteral("ニュース"));
  const QString saved = chosen + QStringLiteral(".ics");
  ASSERT_TRUE(QFileInfo::exists(saved));
  EXPECT_EQ(EventOf(saved).summary, QStringLiteral("ニュース"));
  EXPECT_TRUE(desktop_.opened.isEmpty());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
  const QByteArray first = ReadFile(saved);

  // The same name again, a while later: いいえ, and the dialog comes back, then is cancelled.
  clock_.Advance(3600);
  int shown = 0;
  OnSaveDialog([&](QFileDialog *d) {
    if (++shown == 1) return SaveAs(d, saved);
    EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("番組.ics"));
    d->reject();
  });
  answers_ = {MsgAnswer::No};
  saveAt(QStringLiteral("ニュース"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 2 && !QApplication::activeModalWidget(); }, kLoadTimeoutMs));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], saved + QStringLiteral(" は既にあります。\n置き換えますか?"));
  EXPECT_EQ(ReadFile(saved), first);

  // はい replaces it, whole.
  OnSaveDialog([&](QFileDialog *d) { SaveAs(d, saved); });
  answers_ = {MsgAnswer::Yes};
  saveAt(QStringLiteral("ニュース"));
  ASSERT_EQ(messages_.size(), 2);
  EXPECT_NE(ReadFile(saved), first);
  EXPECT_EQ(EventOf(saved).summary, QStringLiteral("ニュース"));
  EXPECT_EQ(QDir(elsewhere_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("番組.ics")});
}

// A desktop without any program to open files (no xdg-open on the path, no handler of the
// program's own): the user is told so and saves the file.
TEST_F(CalendarViewTest, WithoutAWayToOpenFilesTheFileIsSaved) {
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  QTemporaryDir emptyPath;
  ASSERT_TRUE(emptyPath.isValid());
  ScopedEnv path("PATH", QFile::encodeName(emptyPath.path()));
  ASSERT_TRUE(Load(home_.html(QStringLiteral("1120261220.htm"))));
  const QString chosen = elsewhere_.filePath(QStringLiteral("深夜.ics"));
  OnSaveDialog([&](QFileDialog *d) { SaveAs(d, chosen); });
  QMenu *menu = MenuAt(QStringLiteral("深夜便"));
  ASSERT_NE(menu, nullptr);
  Choose(menu, Entry(menu, "AddToCalendar"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_ == 1 && !QApplication::activeModalWidget(); }, kLoadTimeoutMs));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("予定のファイルを開くプログラムが見つかりません"))) << messages_[0].toStdString();
  const Event e = EventOf(chosen);
  EXPECT_EQ(e.summary, QStringLiteral("深夜便"));
  EXPECT_EQ(e.start, QStringLiteral("2026-12-21T01:10:00+09:00"));
}

// The calendar folder cannot be made (a file stands at its name): a message with the path and
// the cause, nothing handed to the desktop. Files of the folder older than a day go.
TEST_F(CalendarViewTest, AFileThatCannotBeWrittenIsToldAndOldFilesGo) {
  ASSERT_TRUE(Load(home_.html(QStringLiteral("1120261220.htm"))));
  ASSERT_TRUE(QDir().mkpath(CalendarFolder()));
  const auto put = [](const QString &path, qint64 ageSecs) {
    ASSERT_TRUE(WriteFile(path, "x"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSecs), QFileDevice::FileModificationTime));
  };
  put(CalendarFolder() + "old.ics", 2 * 24 * 3600);
  put(CalendarFolder() + "recent.ics", 3600);
  put(CalendarFolder() + "old.txt", 2 * 24 * 3600);
  const QString file = AddedAt(QStringLiteral("ニュース"));
  ASSERT_FALSE(file.isEmpty());
  QStringList left = QDir(CalendarFolder()).entryList(QDir::Files);
  left.sort();
  EXPECT_EQ(left, (QStringList{QFileInfo(file).fileName(), "old.txt", "recent.ics"}));

  const QString blocked = cache_.filePath(QStringLiteral("blocked"));
  ASSERT_TRUE(QDir().mkpath(blocked));
  ASSERT_TRUE(WriteFile(blocked + "/kanvuro", "not a folder"));
  ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(blocked));
  QMenu *menu = MenuAt(QStringLiteral("ニュース"));
  ASSERT_NE(menu, nullptr);
  Choose(menu, Entry(menu, "AddToCalendar"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.isEmpty(); }, kLoadTimeoutMs));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("予定に追加できませんでした。\nファイルに書き込めません: ") +
                                      blocked + QStringLiteral("/kanvuro/calendar/")))
      << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].endsWith(u')')) << messages_[0].toStdString();
  EXPECT_EQ(desktop_.opened.size(), 1);
  EXPECT_EQ(ReadFile(blocked + "/kanvuro"), "not a folder");
}

}  // namespace

#include "calendar_view_test.moc"
