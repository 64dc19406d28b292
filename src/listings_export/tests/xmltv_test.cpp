// The stored listings as XMLTV: the fields of channels and programmes against a crafted store
// (times past midnight and over the year's end, marks, escaping, what is left out, shared slots),
// the range and media, and the sample site's pages stored through the import's conversion, read
// back and checked by xmltv-util's tv_validate_file and tv_sort.
#include "atomic_file.h"
#include "fixed_clock.h"
#include "program_home.h"
#include "qstring_print.h"
#include "sample_store.h"
#include "search_fixture.h"
#include "sjis.h"
#include "page_reader.h"
#include "stored_listings.h"
#include "xmltv.h"
#include "xmltv_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {

using search_test::HeaderRow;
using search_test::HourRow;
using search_test::StoredPage;

void WritePage(const ProgramHome &home, const QString &file, const QByteArray &bytes) {
  QFile f(home.html(file));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QString Table(const QString &rows) { return QStringLiteral("<table border=\"1\">\n") + rows + QStringLiteral("</table>\n"); }

// The crafted store: terrestrial pages of 20 to 22 December 2026, a BS digital page of New Year's
// Eve, a cable page whose table names no station and one that does.
class XmltvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    const QString header = HeaderRow({"NHK総合", "東京放送", "A&amp;B&lt;テレビ&gt;"});
    WritePage(home, "1120261220.htm",
              UnicodeToSjis(StoredPage(Table(
                  header +
                  HourRow("L005", 5,
                          {"<b>5:00</b> <b>朝のニュース</b><br>きょうの出来事【字】【再】",
                           "<b>5:10</b> <b>ドラマ「愛&amp;誠」</b><br>出演：山田 &lt;特別編&gt;; \"最終回\"【新】【二】",
                           "<b>5:00</b> <IMG SRC=\"../image/shuwa.gif\" alt=\"手話\"><b>手話ニュース</b><br>[S][ﾃﾞｰﾀ]【ＨＶ】"}) +
                  HourRow("L006", 6,
                          {"<b>6:00</b> <b>番組X</b><br><b>6:00</b> <b>番組Y</b>", "<b>6:30</b> 天気予報<br>全国の天気",
                           "お知らせ"}) +
                  HourRow("L023", 23,
                          {"<b>23:30</b> <b>深夜映画</b>【ﾃﾞｰﾀ】 <font color=\"#008000\">[iEPG]</font>", "<b>23:00</b> <b>通販</b>",
                           "<b>23:45</b> <b>終わりの番組</b>"}) +
                  HourRow("L001", 1, {"<b>1:10</b> <b>深夜便</b><br>音楽と朗読<br>二行目", "", ""})))));
    WritePage(home, "1120261221.htm",
              UnicodeToSjis(StoredPage(Table(HeaderRow({"NHK総合"}) + HourRow("L005", 5, {"<b>5:00</b> <b>翌日の番組</b>"})))));
    // Bytes that are no Shift-JIS, and the three control characters that the decoding moves.
    const QStringList pieces =
        StoredPage(Table(HeaderRow({"NHK総合"}) + HourRow("L005", 5, {"<b>5:00</b> <b>壊れ@た@題@名@</b>"}))).split(u'@');
    const char *const bad[] = {"\xFF", "\x1A", "\x1C", "\x7F"};
    QByteArray damaged;
    for (qsizetype i = 0; i < pieces.size(); ++i) damaged += UnicodeToSjis(pieces[i]) + (i < 4 ? bad[i] : "");
    WritePage(home, "1120261222.htm", damaged);
    WritePage(home, "2120261231.htm",
              UnicodeToSjis(StoredPage(Table(HeaderRow({"BS朝日"}) + HourRow("L023", 23, {"<b>23:50</b> <b>ゆく年</b>"}) +
                                             HourRow("L001", 1, {"<b>1:10</b> <b>年越し</b>"})))));
    WritePage(home, "3120261220.htm",
              UnicodeToSjis(StoredPage(QStringLiteral("<table border=\"1\"></tr>") +
                                       HourRow("L005", 5, {"<b>5:00</b> <b>名のない列</b>"}) + QStringLiteral("</table>\n"))));
    WritePage(home, "3220261220.htm",
              UnicodeToSjis(StoredPage(Table(HeaderRow({"海外チャンネル"}) + HourRow("L009", 9, {"<b>9:00</b> <b>海外ドラマ</b>"})))));
  }

  // The document of the range, read back.
  xmltv_test::Document Export(const ListingsRange &range, QByteArray *bytes = nullptr) {
    const XmltvListings listings = BuildXmltv(range);
    const QByteArray joined = Joined(listings.document);
    if (bytes) *bytes = joined;
    xmltv_test::Document d = xmltv_test::Parse(joined);
    EXPECT_EQ(int(d.channels.size()), listings.channels);
    EXPECT_EQ(qint64(d.programmes.size()), listings.programmes);
    return d;
  }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  ProgramHome home;
};

// The channel ids are the documented derivation, stable from release to release: the first 12
// hexadecimal digits of SHA-256 of the name (here from sha256sum), after the media and page.
TEST_F(XmltvTest, ChannelsOnePerStationOfEachMediaAndPage) {
  const xmltv_test::Document d = Export({});
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  EXPECT_EQ(d.generator, "Kanvuro");
  QStringList ids, names;
  for (const xmltv_test::Channel &c : d.channels) {
    ids << c.id;
    names << c.names;
    EXPECT_EQ(c.langs, QStringList{"ja"});
    EXPECT_TRUE(QRegularExpression("^[tbc][1-9]-[0-9a-f]{12}\\.kanvuro$").match(c.id).hasMatch()) << c.id.toStdString();
  }
  EXPECT_EQ(names, (QStringList{"NHK総合", "東京放送", "A&B<テレビ>", "BS朝日", "海外チャンネル"}));
  EXPECT_EQ(ids[0], "t1-a2fe3c8df66e.kanvuro");
  EXPECT_EQ(ChannelId(Terrestrial, 1, "NHK総合"), ids[0]);
  EXPECT_EQ(ChannelId(Cable, 4, "NHK総合"), "c4-a2fe3c8df66e.kanvuro");
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_EQ(ids.removeDuplicates(), 0);
}

TEST_F(XmltvTest, ProgrammesWithTheirTimesInOrderPerChannel) {
  const xmltv_test::Document d = Export({});
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  const auto line = [](const xmltv_test::Programme &p) {
    return p.start + " " + p.stop + " " + p.title + (p.clumpidx.isEmpty() ? QString() : " " + p.clumpidx);
  };
  const auto lines = [&](const QString &id) {
    QStringList out;
    for (const xmltv_test::Programme &p : d.of(id)) out << line(p);
    return out;
  };
  // 25:10 is 01:10 of the next calendar day, and the broadcast day ends at 29:00, 05:00 of it.
  EXPECT_EQ(lines(ChannelId(Terrestrial, 1, "NHK総合")),
            (QStringList{"20261220050000 +0900 20261220060000 +0900 朝のニュース",
                         "20261220060000 +0900 20261220233000 +0900 番組X 0/2",
                         "20261220060000 +0900 20261220233000 +0900 番組Y 1/2",
                         "20261220233000 +0900 20261221011000 +0900 深夜映画",
                         "20261221011000 +0900 20261221050000 +0900 深夜便",
                         "20261221050000 +0900 20261222050000 +0900 翌日の番組",
                         "20261222050000 +0900 20261223050000 +0900 壊れ〓た〓題〓名〓"}));
  EXPECT_EQ(lines(ChannelId(Terrestrial, 1, "東京放送")),
            (QStringList{"20261220051000 +0900 20261220063000 +0900 ドラマ「愛&誠」",
                         "20261220063000 +0900 20261220230000 +0900 天気予報",
                         "20261220230000 +0900 20261221050000 +0900 通販"}));
  EXPECT_EQ(lines(ChannelId(Terrestrial, 1, "A&B<テレビ>")),
            (QStringList{"20261220050000 +0900 20261220234500 +0900 手話ニュース",
                         "20261220234500 +0900 20261221050000 +0900 終わりの番組"}));
  // Over the year's end.
  EXPECT_EQ(lines(ChannelId(BsDigital, 1, "BS朝日")),
            (QStringList{"20261231235000 +0900 20270101011000 +0900 ゆく年",
                         "20270101011000 +0900 20270101050000 +0900 年越し"}));
  EXPECT_EQ(lines(ChannelId(Cable, 2, "海外チャンネル")),
            QStringList{"20261220090000 +0900 20261221050000 +0900 海外ドラマ"});
  // Nothing from the column without a station, nor the cell without a time.
  EXPECT_EQ(d.programmes.size(), 15u);
  EXPECT_EQ(d.titled("名のない列"), nullptr);
  EXPECT_EQ(d.titled("お知らせ"), nullptr);
  // The channels' programmes follow the channels, one channel after another.
  QStringList order;
  for (const xmltv_test::Programme &p : d.programmes)
    if (order.isEmpty() || order.last() != p.channel) order << p.channel;
  QStringList channelOrder;
  for (const xmltv_test::Channel &c : d.channels) channelOrder << c.id;
  EXPECT_EQ(order, channelOrder);
}

TEST_F(XmltvTest, TitlesDescriptionsAndMarks) {
  const xmltv_test::Document d = Export({});
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  for (const xmltv_test::Programme &p : d.programmes) {
    EXPECT_EQ(p.titleLang, "ja");
    if (p.hasDesc) {
      EXPECT_EQ(p.descLang, "ja");
      EXPECT_FALSE(p.desc.trimmed().isEmpty()) << p.title.toStdString();
    }
  }
  const xmltv_test::Programme *news = d.titled("朝のニュース");
  ASSERT_TRUE(news);
  EXPECT_EQ(news->desc, "きょうの出来事【字】【再】");
  EXPECT_EQ(news->subtitles, QStringList{"teletext"});
  EXPECT_TRUE(news->previouslyShown);
  EXPECT_FALSE(news->isNew);
  EXPECT_TRUE(news->categories.isEmpty());
  // In the order of the DTD.
  EXPECT_EQ(news->elements, (QStringList{"title", "desc", "previously-shown", "subtitles"}));

  const xmltv_test::Programme *drama = d.titled("ドラマ「愛&誠」");
  ASSERT_TRUE(drama);
  EXPECT_EQ(drama->desc, "出演：山田 <特別編>; \"最終回\"【新】【二】");
  EXPECT_TRUE(drama->isNew);
  EXPECT_EQ(drama->stereo, "bilingual");
  EXPECT_EQ(drama->elements, (QStringList{"title", "desc", "audio", "new"}));

  const xmltv_test::Programme *signing = d.titled("手話ニュース");
  ASSERT_TRUE(signing);
  EXPECT_EQ(signing->subtitles, QStringList{"deaf-signed"});
  EXPECT_EQ(signing->stereo, "stereo");
  EXPECT_EQ(signing->quality, "HDTV");
  EXPECT_EQ(signing->categories, QStringList{"データ"});
  EXPECT_EQ(signing->elements, (QStringList{"title", "desc", "category", "video", "audio", "subtitles"}));

  // iEPG is left out; the data mark is a category.
  const xmltv_test::Programme *film = d.titled("深夜映画");
  ASSERT_TRUE(film);
  EXPECT_EQ(film->categories, QStringList{"データ"});
  EXPECT_EQ(film->elements, (QStringList{"title", "desc", "category"}));

  // Without a bold title: the first line is the title, the rest the description; line breaks
  // stay in the description.
  const xmltv_test::Programme *weather = d.titled("天気予報");
  ASSERT_TRUE(weather);
  EXPECT_EQ(weather->desc, "全国の天気");
  const xmltv_test::Programme *late = d.titled("深夜便");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->desc, "音楽と朗読\n二行目");
  // No description, no element.
  const xmltv_test::Programme *x = d.titled("番組X");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->elements, QStringList{"title"});
}

// Markup characters of the pages are escaped; characters that XML cannot hold, and the bytes that
// are no Shift-JIS, become 〓 (the decoding gives U+001A, U+001C and U+007F for them).
TEST_F(XmltvTest, TextIsEscapedAndCharactersXmlCannotHoldAreReplaced) {
  QByteArray bytes;
  const xmltv_test::Document d = Export({}, &bytes);
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  EXPECT_TRUE(bytes.contains("<display-name lang=\"ja\">A&amp;B&lt;テレビ&gt;</display-name>"));
  EXPECT_TRUE(bytes.contains("<title lang=\"ja\">ドラマ「愛&amp;誠」</title>"));
  EXPECT_TRUE(bytes.contains("<desc lang=\"ja\">出演：山田 &lt;特別編&gt;; &quot;最終回&quot;【新】【二】</desc>"));
  EXPECT_TRUE(bytes.contains("<title lang=\"ja\">壊れ〓た〓題〓名〓</title>"));
  for (char c = 1; c < 0x20; ++c)
    if (c != '\n') EXPECT_FALSE(bytes.contains(c)) << int(c);
  EXPECT_FALSE(bytes.contains('\x7F'));
  EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);  // valid UTF-8 throughout
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"));

  const QString path = home.filePath("listings.xml");
  ASSERT_TRUE(SaveToFile(path, bytes));
  ASSERT_NO_FATAL_FAILURE(xmltv_test::ExpectToolsAccept(path));
}

TEST_F(XmltvTest, RangeAndMedia) {
  const struct {
    const char *what;
    ListingsRange range;
    QStringList titles;  // in document order
  } cases[] = {
      {"one date", {QDate(2026, 12, 21), QDate(2026, 12, 21), 0}, {"翌日の番組"}},
      {"from a date on", {QDate(2026, 12, 22), {}, 0}, {"壊れ〓た〓題〓名〓", "ゆく年", "年越し"}},
      {"BS digital", {{}, {}, BsDigital}, {"ゆく年", "年越し"}},
      {"cable up to a date", {{}, QDate(2026, 12, 20), Cable}, {"海外ドラマ"}},
      {"terrestrial after its last date", {QDate(2026, 12, 23), {}, Terrestrial}, {}},
      {"before the first date", {{}, QDate(2026, 12, 19), 0}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const XmltvListings listings = BuildXmltv(c.range);
    EXPECT_EQ(listings.status, StorePageList::Listed);
    const xmltv_test::Document d = xmltv_test::Parse(Joined(listings.document));
    QStringList titles;
    for (const xmltv_test::Programme &p : d.programmes) titles << p.title;
    EXPECT_EQ(titles, c.titles);
    // Only the channels with programmes in the range.
    for (const xmltv_test::Channel &ch : d.channels) EXPECT_FALSE(d.of(ch.id).empty()) << ch.id.toStdString();
    if (c.titles.isEmpty()) EXPECT_TRUE(listings.document.empty());
  }
}

TEST(XmltvStore, WithoutAStoreOrWithPagesItCannotRead) {
  ProgramHome home;
  ASSERT_TRUE(QDir(home.html()).removeRecursively());
  XmltvListings none = BuildXmltv({});
  EXPECT_EQ(none.status, StorePageList::NoStore);
  EXPECT_EQ(none.message, QStringLiteral("番組表のフォルダがありません: %1").arg(home.html()));
  EXPECT_TRUE(none.document.empty());

  ASSERT_TRUE(QDir().mkpath(home.html()));
  WritePage(home, "1120261220.htm",
            UnicodeToSjis(StoredPage(Table(HeaderRow({"NHK総合"}) + HourRow("L005", 5, {"<b>5:00</b> <b>読める番組</b>"})))));
  ASSERT_EQ(::symlink(QFile::encodeName(home.html("1120261220.htm")).constData(),
                      QFile::encodeName(home.html("1120261221.htm")).constData()), 0);
  QFile large(home.html("1120261222.htm"));  // too large to be a page
  ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(kMaxPageBytes + 1));
  large.close();
  const XmltvListings some = BuildXmltv({});
  EXPECT_EQ(some.programmes, 1);
  EXPECT_EQ(some.linkedPages, 1);
  EXPECT_EQ(some.unreadablePages, 1);
  EXPECT_EQ(SkippedPagesText(some.unreadablePages, some.linkedPages),
            "読めないページが 1 件ありました。シンボリックリンクのページ 1 件は読みませんでした");
}

// The sample site's pages of two dates of every media and cable page, as the import stores them:
// every programme of the pages is in the document with its times, the document validates, and
// tv_sort finds no overlap, nothing that ends before it starts, and no duplicate.
TEST(XmltvSampleStore, EveryProgrammeOfThePagesValidatesAndSorts) {
  ProgramHome home;
  const QDate first(2026, 12, 31);
  ASSERT_GT(sample_store::WriteStore(home.html(), first, 2), 0);
  const XmltvListings listings = BuildXmltv({});
  const QByteArray bytes = Joined(listings.document);
  const xmltv_test::Document d = xmltv_test::Parse(bytes);
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();

  // What the pages hold, read with the search's reader.
  qint64 expected = 0;
  std::map<QString, std::pair<QString, QString>> times;  // title@channel of the first of each page -> start, stop
  for (const sample_store::Stream &s : sample_store::DemoStreams()) {
    for (int day = 0; day < 2; ++day) {
      const QDate date = first.addDays(day);
      StoredPageName name;
      ASSERT_TRUE(ParseStoredPageName(PageFileName(s.media, s.page, date), name));
      QFile f(home.html(name.file));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const std::vector<ListedProgramme> programmes = ListProgrammes(name, f.readAll());
      ASSERT_FALSE(programmes.empty()) << name.file.toStdString();
      expected += qint64(programmes.size());
      const ListedProgramme &p = programmes.back();
      times[p.title + "@" + ChannelId(p.media, p.page, p.station)] = {
          BroadcastTime(date, p.start).toString("yyyyMMddHHmmss +0900"), BroadcastTime(date, p.end).toString("yyyyMMddHHmmss +0900")};
    }
  }
  EXPECT_EQ(qint64(d.programmes.size()), expected);
  EXPECT_EQ(listings.programmes, expected);
  for (const auto &[key, t] : times) {
    bool found = false;
    for (const xmltv_test::Programme &p : d.programmes)
      found |= p.title + "@" + p.channel == key && p.start == t.first && p.stop == t.second;
    EXPECT_TRUE(found) << key.toStdString();
  }
  // Per channel: in time order, one after another without a gap but where the second date's
  // first programme starts after 05:00, the last at 05:00 after the second date.
  for (const xmltv_test::Channel &c : d.channels) {
    const std::vector<xmltv_test::Programme> list = d.of(c.id);
    ASSERT_FALSE(list.empty()) << c.id.toStdString();
    int gaps = 0;
    for (size_t k = 1; k < list.size(); ++k) {
      EXPECT_GE(list[k].start, list[k - 1].stop) << (c.id + list[k].title).toStdString();
      gaps += list[k].start != list[k - 1].stop;
    }
    EXPECT_LE(gaps, 1) << c.id.toStdString();
    EXPECT_EQ(list.back().stop, "20270102050000 +0900") << c.id.toStdString();
  }
  // The marks of the sample site: 字 二 再 手話 as elements, the rest as categories.
  QStringList categories;
  int teletext = 0, signing = 0, repeats = 0, bilingual = 0;
  for (const xmltv_test::Programme &p : d.programmes) {
    for (const QString &c : p.categories)
      if (!categories.contains(c)) categories << c;
    teletext += p.subtitles.contains("teletext");
    signing += p.subtitles.contains("deaf-signed");
    repeats += p.previouslyShown;
    bilingual += p.stereo == "bilingual";
  }
  categories.sort();
  EXPECT_EQ(categories, (QStringList{"データ", "音声"}));
  EXPECT_GT(teletext, 0);
  EXPECT_GT(signing, 0);
  EXPECT_GT(repeats, 0);
  EXPECT_GT(bilingual, 0);

  const QString path = home.filePath("sample.xml");
  ASSERT_TRUE(SaveToFile(path, bytes));
  qsizetype sortedProgrammes = -1;
  ASSERT_NO_FATAL_FAILURE(xmltv_test::ExpectToolsAccept(path, &sortedProgrammes));
  EXPECT_EQ(qint64(sortedProgrammes), expected);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
