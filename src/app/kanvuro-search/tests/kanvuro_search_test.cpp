// kanvuro-search as a program: its output lines and exit status on the fixture store, its
// refusals of bad arguments, and a store or cache that an ordinary user cannot read or write.
#include "date_index.h"
#include "fixed_clock.h"
#include "ordinary_user.h"
#include "search_fixture.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Program() { return qEnvironmentVariable("KANVURO_BIN_DIR") + "/kanvuro-search"; }

struct Outcome {
  int exitCode = -1;
  QStringList lines;  // standard output
  QString err;
};

class KanvuroSearchTest : public search_test::StoreFixture {
 protected:
  // Runs the program, as the ordinary user when asked (see ordinary_user.h).
  Outcome run(const QStringList &args, bool asOrdinaryUser = false, const QString &cacheHome = QString()) {
    QProcess p;
    QProcessEnvironment env = home.environment();
    env.insert("XDG_CACHE_HOME", cacheHome.isEmpty() ? this->cacheHome.path() : cacheHome);
    clock.ApplyTo(env);
    p.setProcessEnvironment(env);
    if (asOrdinaryUser)
      StartAsOrdinaryUser(p, Program(), args);
    else
      p.start(Program(), args);
    Outcome r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  // Lets an ordinary user through the temporary folders (they are made for the owner only).
  void openToOthers(const QString &path, mode_t mode = 0755) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  }
  // As root the permission cases run as nobody, who is denied what belongs to root alone;
  // otherwise as the user itself, who is then denied everything.
  // The first hour of the fixture's first date: every programme of the fixture is to come.
  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(5, 0))};

  mode_t deniedToOrdinaryUser(bool folder) const { return RunsAsRoot() ? (folder ? 0700 : 0600) : 0; }
  void restoreModes() {
    openToOthers(home.path(), 0700);
    openToOthers(home.filePath("html"), 0755);
  }
};

TEST_F(KanvuroSearchTest, PrintsOneTabSeparatedLinePerHitInOrder) {
  const Outcome r = run({"ドラマ"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), 9) << r.lines.join("\n").toStdString();
  EXPECT_EQ(r.lines[0], QStringLiteral("2026/12/20\t地上波\t1\t05\t5:00-5:40\tNHK総合\tﾄﾞﾗﾏ 朝の連続\t\t1120261220.htm#L005"));
  EXPECT_EQ(r.lines[2], QStringLiteral("2026/12/20\tCATV-1\t1\t05\t\t\t\tｱﾆﾒ ﾄﾞﾗﾏ\t3120261220.htm#L005"));
  EXPECT_EQ(r.lines[4], QStringLiteral("2026/12/20\tCATV-2\t2\t09\t\t海外チャンネル\t\t海外ドラマ\t3220261220.htm#L009"));
  EXPECT_EQ(r.lines[8], QStringLiteral("2026/12/21\tBSデジタル\t1\t01\t\tBS朝日\t\t深夜のドラマ\t2120261221.htm#L001"));
  EXPECT_TRUE(r.err.isEmpty());
  for (const QString &line : r.lines) EXPECT_EQ(line.count(u'\t'), 8) << line.toStdString();
}

TEST_F(KanvuroSearchTest, LineBreaksAndTabsInsideFieldsBecomeBlanks) {
  writePage("1120261223.htm", search_test::StoredPage(search_test::HourRow("L005", 5, {"一行目<br>二行目\t&#9;タブ"})));
  const Outcome r = run({"二行目"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.lines, QStringList({"2026/12/23\t地上波\t1\t05\t\t\t\t一行目 二行目 タブ\t1120261223.htm#L005"}));
}

TEST_F(KanvuroSearchTest, OptionsAndExitStatus) {
  const struct {
    QStringList args;
    int exitCode;
    int lines;
  } cases[] = {
      {{"ドラマ", "朝"}, 0, 1},
      {{"ドラマ　朝"}, 0, 1},
      {{"--media", "C", "ドラマ"}, 0, 2},
      {{"--media=b", "ドラマ"}, 0, 3},
      {{"--media", "T", "--from", "2026-12-21", "ドラマ"}, 0, 1},
      {{"--to=2026-12-20", "--from=2026-12-20", "ﾄﾞﾗﾏ"}, 0, 6},
      {{"ドラマ", "--to", "2026-12-19"}, 1, 0},
      {{"見つからない言葉"}, 1, 0},
      {{"📺"}, 1, 0},
      {{"--", "-5:00"}, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.lines.size(), c.lines);
  }
}

// Filters as options and as words of the query, excluded words and phrases.
TEST_F(KanvuroSearchTest, FiltersExcludedWordsAndPhrases) {
  const struct {
    QStringList args;
    QStringList files;  // the page file and anchor of each line, in order
  } cases[] = {
      {{"ドラマ", "-再放送"}, {"1120261220.htm#L005", "1120261220.htm#L105", "3120261220.htm#L005", "2120261220.htm#L006",
                              "3220261220.htm#L009", "1120261220.htm#L025", "2120261221.htm#L023", "2120261221.htm#L001"}},
      {{"--station", "ｂｓ朝日", "ドラマ"}, {"2120261220.htm#L006", "2120261221.htm#L023", "2120261221.htm#L001"}},
      {{"局:BS朝日", "ドラマ"}, {"2120261220.htm#L006", "2120261221.htm#L023", "2120261221.htm#L001"}},
      {{"--station=NHK", "局：総合", "ドラマ", "朝"}, {"1120261220.htm#L005"}},
      {{"--hours", "23-2", "ドラマ"}, {"1120261220.htm#L025", "2120261221.htm#L023", "2120261221.htm#L001"}},
      {{"時:5-6", "ドラマ", "--media", "T"}, {"1120261220.htm#L005", "1120261220.htm#L105", "1120261221.htm#L005"}},
      {{"--weekday", "月", "ドラマ"}, {"1120261221.htm#L005", "2120261221.htm#L023", "2120261221.htm#L001"}},
      {{"曜:日月", "--weekday=火", "ドラ"}, {}},
      {{"日:2026-12-21", "媒体:BS", "ドラマ"}, {"2120261221.htm#L023", "2120261221.htm#L001"}},
      {{"\"巨人×阪神\""}, {"2120261220.htm#L012"}},
      {{"巨人 阪神"}, {}},  // one argument with a blank: a phrase
      {{"巨人", "阪神"}, {"2120261220.htm#L012"}},
      {{"--", "-再放送"}, {}},  // after -- a word as it stands
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, c.files.isEmpty() ? 1 : 0) << r.err.toStdString();
    QStringList files;
    for (const QString &line : r.lines) files << line.section(u'\t', -1);
    EXPECT_EQ(files, c.files);
  }
}

// From the current broadcast hour in Japan on; --past adds the programmes before it, after them.
TEST_F(KanvuroSearchTest, UpcomingProgrammesFirstAndThePastOnRequest) {
  clock.Set(JapanTime(QDate(2026, 12, 21), QTime(12, 30)));
  const QStringList upcoming = {"2120261221.htm#L023", "2120261221.htm#L001"};
  const auto files = [](const Outcome &r) {
    QStringList out;
    for (const QString &line : r.lines) out << line.section(u'\t', -1);
    return out;
  };
  EXPECT_EQ(files(run({"ドラマ"})), upcoming);
  const QStringList all = upcoming + QStringList{"1120261220.htm#L005", "1120261220.htm#L105", "3120261220.htm#L005",
                                                 "2120261220.htm#L006", "3220261220.htm#L009", "1120261220.htm#L025",
                                                 "1120261221.htm#L005"};
  EXPECT_EQ(files(run({"--past", "ドラマ"})), all);
  // Past midnight the broadcast day is still the day before: at 1:30 on the 22nd, 深夜のドラマ of
  // the 21st (25 時) is on.
  clock.Set(JapanTime(QDate(2026, 12, 22), QTime(1, 30)));
  EXPECT_EQ(files(run({"ドラマ"})), QStringList({"2120261221.htm#L001"}));
  clock.Set(JapanTime(QDate(2026, 12, 23), QTime(5, 0)));
  const Outcome none = run({"ドラマ"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.lines.isEmpty());
}

TEST_F(KanvuroSearchTest, JsonOneObjectPerLine) {
  const Outcome r = run({"--format", "json", "ﾄﾞﾗﾏ", "朝"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.lines.size(), 1);
  QJsonParseError error;
  const QJsonObject o = QJsonDocument::fromJson(r.lines[0].toUtf8(), &error).object();
  EXPECT_EQ(error.error, QJsonParseError::NoError);
  EXPECT_EQ(o.value("date").toString(), QStringLiteral("2026-12-20"));
  EXPECT_EQ(o.value("media").toString(), QStringLiteral("地上波"));
  EXPECT_EQ(o.value("start").toString(), QStringLiteral("5:00"));
  EXPECT_EQ(o.value("end").toString(), QStringLiteral("5:40"));
  EXPECT_EQ(o.value("station").toString(), QStringLiteral("NHK総合"));
  EXPECT_EQ(o.value("title").toString(), QStringLiteral("ﾄﾞﾗﾏ 朝の連続"));
  EXPECT_EQ(o.value("file").toString(), QStringLiteral("1120261220.htm"));
  EXPECT_EQ(o.value("anchor").toString(), QStringLiteral("L005"));
  EXPECT_TRUE(o.value("upcoming").toBool());
  const Outcome noTime = run({"--format=json", "ｽﾎﾟｰﾂ"});
  ASSERT_EQ(noTime.lines.size(), 1);
  const QJsonObject n = QJsonDocument::fromJson(noTime.lines[0].toUtf8()).object();
  EXPECT_TRUE(n.value("start").isNull());
  EXPECT_EQ(n.value("extract").toString(), QStringLiteral("ｽﾎﾟｰﾂ"));
}

TEST_F(KanvuroSearchTest, BadArgumentsExitWithUsage) {
  const struct {
    QStringList args;
    const char *message;  // before the usage text; "" for the usage alone
  } cases[] = {
      {{}, ""},
      {{"  ", "\u3000"}, ""},
      {{"--media", "X", "ドラマ"}, "--media は T、B、C のどれかです: X"},
      {{"--media"}, "--media の値がありません"},
      {{"--from", "2026-13-01", "ドラマ"}, "--from の日付が正しくありません (yyyy-mm-dd): 2026-13-01"},
      {{"--to=20261220", "ドラマ"}, "--to の日付が正しくありません (yyyy-mm-dd): 20261220"},
      {{"--from", "2026-12-21", "--to", "2026-12-20", "ドラマ"}, "--from の日付が --to の日付より後です"},
      {{"--color", "ドラマ"}, "知らないオプションです: --color"},
      {{"--hours", "19", "ドラマ"}, "--hours は 19-23 のように時を 2 つ書きます: 19"},
      {{"--weekday", "土曜", "ドラマ"}, "--weekday は 月火水木金土日 の文字で書きます: 土曜"},
      {{"--format", "xml", "ドラマ"}, "--format は tsv か json です: xml"},
      {{"時:25-99", "ドラマ"}, "条件が正しくありません: 時:25-99"},
      {{"-再放送"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("使い方: kanvuro-search [--media T|B|C]"))) << r.err.toStdString();
    if (*c.message) EXPECT_TRUE(r.err.startsWith(QStringLiteral("kanvuro-search: ") + QString::fromUtf8(c.message))) << r.err.toStdString();
    else EXPECT_TRUE(r.err.startsWith(QStringLiteral("使い方:"))) << r.err.toStdString();
  }
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.lines.value(0).startsWith(QStringLiteral("使い方: kanvuro-search")));

  const Outcome tooLong = run({QString(10000, u'あ')});
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_EQ(tooLong.err, QStringLiteral("kanvuro-search: 検索する言葉が長すぎます（256 文字まで）\n"));
}

TEST_F(KanvuroSearchTest, PagesThatAreSymbolicLinksAreToldOnStandardError) {
  ASSERT_EQ(::symlink(QFile::encodeName(htmlPath("1120261221.htm")).constData(),
                      QFile::encodeName(htmlPath("1120261230.htm")).constData()), 0);
  const Outcome r = run({"ドラマ"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.lines.size(), 9);
  EXPECT_EQ(r.err, QStringLiteral("kanvuro-search: シンボリックリンクのページ 1 件は読みませんでした\n"));
  const Outcome none = run({"見つからない言葉"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, r.err);
}

TEST_F(KanvuroSearchTest, StoreThatCannotBeSearched) {
  ASSERT_TRUE(QDir(home.filePath("html")).removeRecursively());
  const Outcome missing = run({"ドラマ"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, QStringLiteral("kanvuro-search: 番組表のフォルダがありません: %1\n").arg(home.filePath("html/")));
}

TEST_F(KanvuroSearchTest, OrdinaryUserCannotReadTheStore) {
  openToOthers(home.path());
  openToOthers(cacheHome.path(), 0777);
  openToOthers(home.filePath("html"), deniedToOrdinaryUser(true));
  const Outcome r = run({"ドラマ"}, true);
  restoreModes();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("kanvuro-search: 番組表のフォルダを読めません: %1 (").arg(home.filePath("html/"))))
      << r.err.toStdString();
  EXPECT_TRUE(r.lines.isEmpty());
}

TEST_F(KanvuroSearchTest, OrdinaryUserWithoutACacheAndWithAnUnreadablePage) {
  openToOthers(home.path());
  openToOthers(home.filePath("html"));
  for (const QString &f : QDir(home.filePath("html")).entryList(QDir::Files)) openToOthers(home.filePath("html/" + f), 0644);
  // The user can write no cache in the cache home.
  openToOthers(cacheHome.path(), RunsAsRoot() ? 0755 : 0555);
  openToOthers(htmlPath("3220261220.htm"), deniedToOrdinaryUser(false));
  const Outcome r = run({"ドラマ"}, true);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.lines.size(), 8);  // all but the one on the page the user cannot read
  EXPECT_FALSE(r.lines.join('\n').contains(QStringLiteral("3220261220.htm")));
  // A partial answer says so.
  EXPECT_EQ(r.err, QStringLiteral("kanvuro-search: 読めないページが 1 件ありました\n"));
  EXPECT_TRUE(QDir(cacheHome.path()).isEmpty());
  // With a cache folder of its own the same search writes its cache and answers alike.
  QTemporaryDir own;
  openToOthers(own.path(), 0777);
  const Outcome cached = run({"ドラマ"}, true, own.path());
  EXPECT_EQ(cached.lines, r.lines);
  EXPECT_FALSE(QDir(own.path() + "/kanvuro/search").isEmpty());
  EXPECT_EQ(run({"ドラマ"}, true, own.path()).lines, r.lines);
  // The page it could not read keeps its place in its date's index, with its stamp, so that it
  // is not tried again while it stays so; made readable (which changes its change time), it is
  // read and found.
  QDirIterator files(own.path(), {QStringLiteral("20261220.idx")}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(files.hasNext());
  DateIndex index;
  ASSERT_TRUE(index.OpenFile(files.next(), QDate(2026, 12, 20)));
  QStringList states;
  for (const DateIndex::Page &p : index.Pages()) states << p.file + (p.state == PageState::Unreadable ? " unreadable" : "");
  EXPECT_EQ(states, QStringList({"1120261220.htm", "2120261220.htm", "3120261220.htm", "3220261220.htm unreadable"}));
  openToOthers(htmlPath("3220261220.htm"), 0644);
  const Outcome readable = run({"ドラマ"}, true, own.path());
  EXPECT_EQ(readable.lines.size(), 9);
  EXPECT_TRUE(readable.err.isEmpty()) << readable.err.toStdString();
  openToOthers(cacheHome.path(), 0700);
  restoreModes();
}

}  // namespace
