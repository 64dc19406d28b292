// The key table: every key's getter reads what its setter wrote and no other key's value, the
// defaults of each reader, the two readings of a switch.
#include "inifile.h"
#include "program_home.h"
#include "qstring_print.h"
#include "settings.h"
#include "sites.h"
#include "sjis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using settings::Reader;
using settings::Switch;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    dir.setSite(QStringLiteral("http://site.test:99"));
  }
  void writeFile(const QByteArray &bytes) {
    QFile f(GetIniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }

  ProgramHome dir;
};

Switch SwitchNumber(int n) { return Switch(n); }

// One key as its getter reads it and its setter writes it; number keys read back as decimal text.
struct KeyUse {
  const char *what;
  bool number;
  std::function<QString()> get;
  std::function<bool(const QString &)> set;
};

std::vector<KeyUse> EveryKey() {
  const auto n = [](const QString &text) { return text.toLongLong(); };
  const auto number = [](qint32 v) { return QString::number(v); };
  std::vector<KeyUse> keys = {
      {"strken", false, [] { return settings::Strken(); }, [](const QString &v) { return settings::SetStrken(v); }},
      {"strkurl", false, [] { return settings::Strkurl(); }, [](const QString &v) { return settings::SetStrkurl(v); }},
      {"strturl", false, [] { return settings::Strturl(); }, [](const QString &v) { return settings::SetStrturl(v); }},
      {"intken", true, [=] { return number(settings::Intken()); },
       [=](const QString &v) { return settings::SetIntken(n(v)); }},
      {"strcatv", false, [] { return settings::Strcatv(); }, [](const QString &v) { return settings::SetStrcatv(v); }},
      {"strcurl", false, [] { return settings::Strcurl(); }, [](const QString &v) { return settings::SetStrcurl(v); }},
      {"intcpage", true, [=] { return number(settings::Intcpage()); },
       [](const QString &v) { return settings::SetIntcpage(v); }},
      {"maxday", true, [=] { return number(settings::Maxday(Reader::Window)); },
       [](const QString &v) { return settings::SetMaxday(v); }},
      {"intvb", true, [=] { return number(settings::Intvb()); },
       [=](const QString &v) { return settings::SetIntvb(n(v)); }},
      {"savedir", false, [] { return settings::Savedir(); }, [](const QString &v) { return settings::SetSavedir(v); }},
      {"loaddir", false, [] { return settings::Loaddir(); }, [](const QString &v) { return settings::SetLoaddir(v); }},
      {"savelzhdir", false, [] { return settings::Savelzhdir(); },
       [](const QString &v) { return settings::SetSavelzhdir(v); }},
      {"loadlzhdir", false, [] { return settings::Loadlzhdir(); },
       [](const QString &v) { return settings::SetLoadlzhdir(v); }},
      {"windowstate", true, [=] { return number(settings::Windowstate()); },
       [=](const QString &v) { return settings::SetWindowstate(n(v)); }},
      {"Main left", true, [=] { return number(settings::Left(Reader::Window)); },
       [=](const QString &v) { return settings::SetLeft(Reader::Window, n(v)); }},
      {"Main top", true, [=] { return number(settings::Top(Reader::Window)); },
       [=](const QString &v) { return settings::SetTop(Reader::Window, n(v)); }},
      {"Set left", true, [=] { return number(settings::Left(Reader::Dialog)); },
       [=](const QString &v) { return settings::SetLeft(Reader::Dialog, n(v)); }},
      {"Set top", true, [=] { return number(settings::Top(Reader::Dialog)); },
       [=](const QString &v) { return settings::SetTop(Reader::Dialog, n(v)); }},
  };
  for (int i = 0; i < 5; ++i) {
    keys.push_back({"bookmark address", false, [i] { return settings::BookmarkUrl(i); },
                    [i](const QString &v) { return settings::SetBookmarkUrl(i, v); }});
    keys.push_back({"bookmark name", false, [i] { return settings::BookmarkName(i); },
                    [i](const QString &v) { return settings::SetBookmarkName(i, v); }});
  }
  return keys;
}

// Each key gets a value of its own: a getter that read another key, or two keys that shared a
// name in the file, would read a value that is not its own.
TEST_F(SettingsTest, EveryKeyReadsBackItsOwnValue) {
  const std::vector<KeyUse> keys = EveryKey();
  const auto valueOf = [&](size_t k) {
    return keys[k].number ? QString::number(k + 10) : QStringLiteral("値%1").arg(k + 10);
  };
  for (size_t k = 0; k < keys.size(); ++k) ASSERT_TRUE(keys[k].set(valueOf(k))) << keys[k].what << " " << k;
  // The switches 1 to 9 alternate, so that each reads differently from its neighbours.
  for (int n = 1; n <= settings::kSwitchCount; ++n) ASSERT_TRUE(settings::SetSwitch(SwitchNumber(n), n % 2 == 1));

  for (size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(keys[k].get(), valueOf(k)) << keys[k].what << " " << k;
  EXPECT_EQ(settings::Maxday(Reader::Dialog), settings::Maxday(Reader::Window));
  for (int n = 1; n <= settings::kSwitchCount; ++n) {
    EXPECT_EQ(settings::IsOn(SwitchNumber(n), Reader::Window), n % 2 == 1) << "check" << n;
    EXPECT_EQ(settings::IsOn(SwitchNumber(n), Reader::Dialog), n % 2 == 1) << "check" << n;
  }
  // Text goes into the file in Shift-JIS, as every other reader of the file expects.
  QFile f(GetIniPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("strken=" + UnicodeToSjis(QStringLiteral("値10")) + "\r\n"));
}

// Without a settings file: the defaults that the startup, the import and the dialog rely on.
TEST_F(SettingsTest, DefaultsOfEachReader) {
  EXPECT_TRUE(settings::Strken().isEmpty()) << "a start without a file opens the settings dialog";
  EXPECT_EQ(settings::Maxday(Reader::Window), 15);
  EXPECT_EQ(settings::Maxday(Reader::Dialog), 5);
  EXPECT_EQ(settings::Savelzhdir(), QStringLiteral("c:\\"));
  EXPECT_EQ(settings::Windowstate(), 2);
  for (Reader whose : {Reader::Window, Reader::Dialog}) {
    EXPECT_EQ(settings::Left(whose), 4000);
    EXPECT_EQ(settings::Top(whose), 2200);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(settings::BookmarkUrl(i).isEmpty()) << i;
    EXPECT_TRUE(settings::BookmarkName(i).isEmpty()) << i;
  }
  EXPECT_EQ(settings::BookmarkUrl(4), QStringLiteral("http://site.test:99/maker/"));
  EXPECT_EQ(settings::BookmarkName(4), QStringLiteral("最新"));
  for (int n = 1; n <= settings::kSwitchCount; ++n) {
    const bool onByDefault = n == 1 || n == 3;
    EXPECT_EQ(settings::IsOn(SwitchNumber(n), Reader::Window), onByDefault) << "check" << n;
    EXPECT_EQ(settings::IsOn(SwitchNumber(n), Reader::Dialog), onByDefault) << "check" << n;
  }
  EXPECT_FALSE(QFile::exists(GetIniPath())) << "reads write nothing";
}

// Values the program never writes: the window takes any value but 0 as on for the switches of
// the imported media and of the archives, and only 1 for the others; the dialog only 1.
TEST_F(SettingsTest, TheTwoReadingsOfASwitch) {
  const std::vector<int> anyNonZero = {2, 6, 7, 9};
  struct Case { const char *value; bool lenient, strict; };
  const Case cases[] = {{"1", true, true}, {"2", true, false}, {"-1", true, false},
                        {"0", false, false}, {"1x", true, true}, {"x1", false, false}};
  for (const Case &c : cases) {
    QByteArray file = "[Past]\r\n";
    for (int n = 1; n <= settings::kSwitchCount; ++n) file += "check" + QByteArray::number(n) + "=" + c.value + "\r\n";
    writeFile(file);
    for (int n = 1; n <= settings::kSwitchCount; ++n) {
      const bool lenient = std::find(anyNonZero.begin(), anyNonZero.end(), n) != anyNonZero.end();
      EXPECT_EQ(settings::IsOn(SwitchNumber(n), Reader::Window), lenient ? c.lenient : c.strict)
          << "check" << n << "=" << c.value;
      EXPECT_EQ(settings::IsOn(SwitchNumber(n), Reader::Dialog), c.strict) << "check" << n << "=" << c.value;
    }
  }
  // An empty value reads as the default.
  writeFile("[Past]\r\ncheck1=\r\ncheck9=\r\n");
  EXPECT_TRUE(settings::IsOn(Switch::FromYesterday, Reader::Window));
  EXPECT_FALSE(settings::IsOn(Switch::ImportTerrestrial, Reader::Window));
}

// Nothing is cached: a value changed in the file is what the next read sees.
TEST_F(SettingsTest, EveryGetterReadsTheFileAnew) {
  writeFile("[Past]\r\ncheck9=0\r\nmaxday=7\r\n");
  EXPECT_FALSE(settings::IsOn(Switch::ImportTerrestrial, Reader::Window));
  EXPECT_EQ(settings::Maxday(Reader::Window), 7);
  writeFile("[Past]\r\ncheck9=1\r\nmaxday=12\r\n");
  EXPECT_TRUE(settings::IsOn(Switch::ImportTerrestrial, Reader::Window));
  EXPECT_EQ(settings::Maxday(Reader::Dialog), 12);
}

TEST_F(SettingsTest, BookmarksBeyondTheFiveAreNone) {
  for (int i : {-1, 5, 10}) {
    EXPECT_FALSE(settings::SetBookmarkUrl(i, QStringLiteral("http://x.test/"))) << i;
    EXPECT_FALSE(settings::SetBookmarkName(i, QStringLiteral("x"))) << i;
    EXPECT_TRUE(settings::BookmarkUrl(i).isEmpty()) << i;
    EXPECT_TRUE(settings::BookmarkName(i).isEmpty()) << i;
  }
  EXPECT_FALSE(QFile::exists(GetIniPath()));
}

// A failed write is reported to the caller (the settings dialog tells the user).
TEST_F(SettingsTest, SettersAnswerWhetherTheyWrote) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("iniTevimo.ini"));  // a folder where the file would be
  EXPECT_FALSE(settings::SetStrken(QStringLiteral("東京")));
  EXPECT_FALSE(settings::SetSwitch(Switch::ImportTerrestrial, true));
  EXPECT_FALSE(settings::SetLeft(Reader::Dialog, 100));
}

TEST(Sites, BaseAddressesFromTheEnvironment) {
  struct Case { const char *value; const char *base; };
  const Case cases[] = {{nullptr, "http://127.0.0.1:8470"}, {"", "http://127.0.0.1:8470"},
                        {"http://a.test:81", "http://a.test:81"}, {"http://a.test:81//", "http://a.test:81"}};
  for (const Case &c : cases) {
    for (const char *variable : {"KANVURO_SITE_BASE", "KANVURO_WEATHER_BASE"}) {
      if (c.value)
        qputenv(variable, c.value);
      else
        qunsetenv(variable);
    }
    EXPECT_EQ(SiteBase(), QString(c.base)) << (c.value ? c.value : "unset");
    EXPECT_EQ(WeatherBase(), QString(c.base)) << (c.value ? c.value : "unset");
    EXPECT_EQ(MakerHomePage(), QString(c.base) + "/maker/");
  }
  qputenv("KANVURO_SITE_BASE", "http://site.test");
  qputenv("KANVURO_WEATHER_BASE", "http://weather.test");
  EXPECT_EQ(SiteBase(), QStringLiteral("http://site.test"));
  EXPECT_EQ(WeatherBase(), QStringLiteral("http://weather.test"));
  qunsetenv("KANVURO_SITE_BASE");
  qunsetenv("KANVURO_WEATHER_BASE");
}

}  // namespace

// The favourites: numbered keys of their own section, written in one write of the file, with
// every other byte of the file as it was.
TEST_F(SettingsTest, FavoritesAreNumberedKeysOfTheirOwnSection) {
  const QByteArray before = "; mine\r\n[Past]\r\nstrken=" + UnicodeToSjis(QStringLiteral("東京")) +
                            "\r\n\r\n[Main]\r\nleft=4500\r\n";
  writeFile(before);
  const std::vector<settings::FavoriteKeys> three = {
      {QStringLiteral("ﾄﾞﾗﾏ -再放送 局:NHK"), true, 10},
      // A query that is one phrase keeps its quotes: a read takes off one pair only.
      {QStringLiteral("\"巨人 阪神\""), false, 5},
      {QStringLiteral("'映画' 時:19-23"), true, 1}};
  ASSERT_TRUE(settings::SetFavorites(three));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(settings::FavoriteQuery(n), three[size_t(n - 1)].query) << n;
    EXPECT_EQ(settings::FavoriteRemind(n), three[size_t(n - 1)].remind) << n;
    EXPECT_EQ(settings::FavoriteMinutes(n), three[size_t(n - 1)].minutes) << n;
  }
  QFile f(GetIniPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray after = f.readAll();
  f.close();
  EXPECT_TRUE(after.startsWith(before)) << "the new section goes after the others, which stay byte for byte";
  EXPECT_TRUE(after.contains("[Favorite]\r\nquery-1=\"" + UnicodeToSjis(three[0].query) + "\"\r\nremind-1=1\r\nminutes-1=10\r\n"));

  // Two deleted: the queries after the one left are emptied, and no key is written for a
  // number that never held one.
  ASSERT_TRUE(settings::SetFavorites({three[1]}));
  EXPECT_EQ(settings::FavoriteQuery(1), three[1].query);
  EXPECT_FALSE(settings::FavoriteRemind(1));
  EXPECT_TRUE(settings::FavoriteQuery(2).isEmpty());
  EXPECT_TRUE(settings::FavoriteQuery(3).isEmpty());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray last = f.readAll();
  EXPECT_TRUE(last.startsWith(before));
  EXPECT_FALSE(last.contains("query-4")) << last.constData();

  // Numbers outside the table read as none and the defaults.
  for (int n : {0, -1, settings::kFavoriteCount + 1}) {
    EXPECT_TRUE(settings::FavoriteQuery(n).isEmpty()) << n;
    EXPECT_FALSE(settings::FavoriteRemind(n)) << n;
    EXPECT_EQ(settings::FavoriteMinutes(n), settings::kDefaultRemindMinutes) << n;
  }
  EXPECT_FALSE(settings::SetFavorites(std::vector<settings::FavoriteKeys>(settings::kFavoriteCount + 1)));
}
