// Favourites in the settings file: read back as written, bad queries refused with a reason, and
// a file that cannot be written loses nothing.
#include "favorites.h"
#include "store_search.h"

#include "inifile.h"
#include "ordinary_user.h"
#include "program_home.h"
#include "qstring_print.h"
#include "search_fixture.h"
#include "settings.h"
#include "small_disk.h"
#include "sjis.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ASSERT needs a void function, and its failure leaves only this helper, not the calling test.
// The file is closed on return, so the bytes are there for the next reader.
void WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

class FavoritesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running, so no test goes on without a
  // valid home.
  void SetUp() override { ASSERT_TRUE(home.isValid()); }
  ProgramHome home;
};

TEST_F(FavoritesTest, SavedFavoritesLoadAsTheyWere) {
  // The queries hold quotes, a minus sign, colons and blanks, which all have to survive the
  // settings file. The last entry uses the greatest number of minutes allowed.
  const std::vector<Favorite> favorites = {{QStringLiteral("ドラマ -再放送"), true, 15},
                                           {QStringLiteral("\"巨人 阪神\" 時:18-22"), false, 5},
                                           {QStringLiteral("ニュース 局:NHK 曜:土日"), true, kMaxRemindMinutes}};
  QString message;
  ASSERT_TRUE(SaveFavorites(favorites, &message)) << qPrintable(message);
  EXPECT_EQ(LoadFavorites(), favorites);
}

// A file edited by hand: empty numbers are passed over, minutes out of range read as the default.
TEST_F(FavoritesTest, HandEditedNumbersAndMinutes) {
  // Number 2 has 0 minutes and number 5 has 99999, and both read as 5, while the 30 of number 7 is
  // kept. Only remind=1 turns reminding on, so the 2 of number 7 reads as off. The gaps between
  // the numbers leave no empty entries.
  WriteAll(home.ini(), "[Favorite]\r\nquery-1=\r\nquery-2=a\r\nremind-2=1\r\nminutes-2=0\r\n"
                       "query-5=b\r\nminutes-5=99999\r\nquery-7=c\r\nminutes-7=30\r\nremind-7=2\r\n");
  const std::vector<Favorite> expected = {
      {QStringLiteral("a"), true, 5}, {QStringLiteral("b"), false, 5}, {QStringLiteral("c"), false, 30}};
  EXPECT_EQ(LoadFavorites(), expected);
}

TEST_F(FavoritesTest, QueriesThatCannotBeFavorites) {
  const QStringList stations = {QStringLiteral("NHK総合"), QStringLiteral("東京放送")};
  struct Case {
    QString query;
    QString told;  // a part of the message; empty for a query that can be a favourite
  };
  // An ideographic space counts as blank, and exclusions or conditions alone are no words to
  // search for. 劇 takes two bytes in the settings file: 130 of them make 260, over the limit of
  // 255, while 127 make 254 and fit. Station names are compared folded, so full-width ｎｈｋ finds
  // NHK総合, but ＮＨＫＥ is part of neither name.
  const Case cases[] = {
      {QString(), QStringLiteral("言葉がありません")},
      {QStringLiteral("　 "), QStringLiteral("言葉がありません")},
      {QStringLiteral("-再放送"), QStringLiteral("言葉がありません")},
      {QStringLiteral("局:NHK 時:19-23"), QStringLiteral("言葉がありません")},
      {QStringLiteral("ドラマ 時:25-99"), QStringLiteral("条件が正しくありません: 時:25-99")},
      {QString(kMaxQueryLength + 1, u'a'), QStringLiteral("長すぎます（256 文字まで）")},
      // Short enough for the search, not for a value of the settings file.
      {QString(130, u'劇'), QStringLiteral("255 バイト")},
      {QStringLiteral("ドラマ 😀"), QStringLiteral("書けない文字があります: 😀")},
      {QStringLiteral("ドラマ 局:ＮＨＫＥ"), QStringLiteral("「局:ＮＨＫＥ」に当たる局が")},
      {QStringLiteral("ドラマ　局：日本"), QStringLiteral("「局：日本」に当たる局が")},
      {QStringLiteral("ﾄﾞﾗﾏ 局:ｎｈｋ"), QString()},
      {QStringLiteral("\"巨人 阪神\" -再放送 局:東京 時:19-23 曜:土日 媒体:T 日:2026-12-20..2026-12-31"), QString()},
      {QString(127, u'劇'), QString()},
  };
  for (const Case &c : cases) {
    const QString problem = FavoriteQueryProblem(c.query, stations);
    // The empty case needs its own branch: every string contains the empty string, so the check
    // below would pass whatever the problem was.
    if (c.told.isEmpty())
      EXPECT_TRUE(problem.isEmpty()) << qPrintable(c.query) << ": " << qPrintable(problem);
    else
      EXPECT_TRUE(problem.contains(c.told)) << qPrintable(c.query) << ": " << qPrintable(problem);
  }
  // A store without pages names no station: a station cannot be checked and is taken.
  EXPECT_TRUE(FavoriteQueryProblem(QStringLiteral("ドラマ 局:どこか"), {}).isEmpty());
}

// Adding checks the station against the pages of the store, and a query once only.
TEST_F(FavoritesTest, AddTakesEachQueryOnceAndChecksTheStoresStations) {
  using namespace search_test;
  // The page is stored as Shift_JIS bytes, and its header row supplies the station names that
  // AddFavorite checks against.
  WriteAll(home.html(QStringLiteral("1120261220.htm")),
           UnicodeToSjis(StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送"}) +
                                    HourRow("L005", 5, {"ドラマ", "ニュース"}) + QStringLiteral("</table>\n"))));
  QString message;
  // The blanks around the query are dropped before it is stored, which is why the next call finds
  // it already there.
  EXPECT_EQ(AddFavorite(QStringLiteral(" ドラマ 局:東京 "), &message), AddOutcome::Added) << qPrintable(message);
  EXPECT_EQ(AddFavorite(QStringLiteral("ドラマ 局:東京"), &message), AddOutcome::AlreadyThere);
  EXPECT_EQ(AddFavorite(QStringLiteral("ドラマ 局:大阪"), &message), AddOutcome::Refused);
  EXPECT_TRUE(message.contains(QStringLiteral("局:大阪"))) << qPrintable(message);
  EXPECT_EQ(AddFavorite(QStringLiteral("野球"), &message), AddOutcome::Added) << qPrintable(message);
  // Added favourites go to the end of the list with reminding off and 5 minutes. The repeated and
  // the refused query leave no entry.
  const std::vector<Favorite> expected = {{QStringLiteral("ドラマ 局:東京"), false, 5}, {QStringLiteral("野球"), false, 5}};
  EXPECT_EQ(LoadFavorites(), expected);
}

TEST_F(FavoritesTest, AddToAFullListIsRefused) {
  std::vector<Favorite> full;
  // Each query gets its own number, so the refusal below comes from the full list and not from a
  // repeat.
  for (int n = 0; n < settings::kFavoriteCount; ++n) full.push_back({QStringLiteral("番組%1").arg(n), false, 5});
  QString message;
  ASSERT_TRUE(SaveFavorites(full, &message)) << qPrintable(message);
  EXPECT_EQ(AddFavorite(QStringLiteral("もう一つ"), &message), AddOutcome::Refused);
  EXPECT_TRUE(message.contains(QStringLiteral("100 件まで"))) << qPrintable(message);
  EXPECT_EQ(LoadFavorites(), full);
  // Saving a list with one entry too many fails as well, so the limit does not rest on AddFavorite
  // alone.
  full.push_back({QStringLiteral("もう一つ"), false, 5});
  EXPECT_FALSE(SaveFavorites(full, &message));
}

// Root writes into read-only folders: the case runs as an ordinary user.
TEST_F(FavoritesTest, AnUnwritableSettingsFileLosesNothing) {
  AS_ORDINARY_USER_OR_RETURN();
  const std::vector<Favorite> before = {{QStringLiteral("ドラマ"), true, 5}};
  QString message;
  ASSERT_TRUE(SaveFavorites(before, &message)) << qPrintable(message);
  const QByteArray bytes = ReadAll(home.ini());
  // The folder loses its write permission, not the settings file. A save that has to create or
  // replace a file in it therefore fails, while reading still works.
  ASSERT_EQ(chmod(QFile::encodeName(home.path()).constData(), 0555), 0);
  EXPECT_EQ(AddFavorite(QStringLiteral("野球"), &message), AddOutcome::Refused);
  EXPECT_TRUE(message.contains(QStringLiteral("保存できませんでした"))) << qPrintable(message);
  EXPECT_TRUE(message.contains(home.ini())) << qPrintable(message);
  // Had this save gone through, it would have emptied the list, so the comparison of the bytes
  // below would show it.
  EXPECT_FALSE(SaveFavorites({}, &message));
  // Removing files needs write permission on their folder, so it is given back before the fixture
  // is taken down.
  chmod(QFile::encodeName(home.path()).constData(), 0755);
  EXPECT_EQ(ReadAll(home.ini()), bytes);
  EXPECT_EQ(LoadFavorites(), before);
}

TEST_F(FavoritesTest, AFullDiskLosesNothingAndIsTold) {
  SMALL_DISK_OR_RETURN(disk, 256 * 1024);
  // Made after the fixture's own home, this one takes over as the place of the settings file, as
  // the listing of the disk below shows.
  const ProgramHome onDisk(disk.Path());
  const std::vector<Favorite> before = {{QStringLiteral("ドラマ"), true, 5}};
  QString message;
  ASSERT_TRUE(SaveFavorites(before, &message)) << qPrintable(message);
  ASSERT_GT(disk.Fill(), 0);
  EXPECT_EQ(AddFavorite(QStringLiteral("野球"), &message), AddOutcome::Refused);
  EXPECT_TRUE(message.contains(QStringLiteral("ディスクに空きがない"))) << qPrintable(message);
  EXPECT_EQ(LoadFavorites(), before);
  // Hidden files are listed too, so a temporary file with a leading dot would also break the
  // comparison.
  EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"filler", "iniTevimo.ini"}))
      << "no temporary left";
  disk.Unfill();
  // The same call succeeds once there is room again, so a failed save leaves nothing behind that
  // blocks a later one.
  EXPECT_EQ(AddFavorite(QStringLiteral("野球"), &message), AddOutcome::Added) << qPrintable(message);
}

}  // namespace
