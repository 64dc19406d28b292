/*
 * Generates test contents from a seed and provides the file helpers that store and reload them.
 * Each generator starts its own random engine, so a result does not depend on earlier calls. The
 * page and text generators draw from fixed phrase tables, converted from UTF-8 to Shift-JIS as
 * they are appended, and WriteStore combines page names, pages and file writing into a folder of
 * listings.
 */
#include "test_files.h"

#include "sjis.h"

#include <QDir>
#include <QFile>

#include <random>

namespace unlha_test {
namespace {

// The number and order of these entries decide what a given seed picks, so a change here changes
// the generated pages and texts, and with them their compressed sizes.
const char *const kTitles[] = {
    "ニュース", "天気予報", "ドラマ「海の見える街」", "プロ野球中継　巨人×阪神", "アニメ　ちびまる子ちゃん",
    "映画「七人の侍」", "クイズ！ヘキサゴン", "ドキュメンタリー　地球の鼓動", "きょうの料理", "歌謡ショー",
    "時代劇　水戸黄門", "おかあさんといっしょ", "ぶらり途中下車の旅", "ワイドショー", "スポーツニュース",
    "深夜映画", "連続テレビ小説", "大河ドラマ「武蔵」", "バラエティー　笑っていいとも！", "経済ニュース",
    "ＮＨＫスペシャル", "世界ふしぎ発見！", "名曲アルバム", "囲碁・将棋の時間", "英語で遊ぼう"};
const char *const kDetails[] = {
    "出演：山田太郎、鈴木花子", "【字】【再】", "解説：佐藤一郎", "▽特集・秋の味覚", "〜東京・浅草から生中継〜",
    "[二]", "司会：田中邦衛", "▽全国の天気", "第１２回「旅立ち」", "（終了時刻未定）", "【デ】", "ゲスト：北野武"};
const char *const kChannels[] = {"ＮＨＫ総合", "ＮＨＫ教育", "日本テレビ", "ＴＢＳ",
                                 "フジテレビ", "テレビ朝日", "テレビ東京", "ＭＸテレビ"};

QByteArray Sjis(const char *utf8) { return UnicodeToSjis(QString::fromUtf8(utf8)); }

// Takes the array by reference so that its length N is known, and uses one random draw per call.
template <typename T, size_t N>
const T &Pick(const T (&items)[N], std::mt19937 &rng) {
  return items[rng() % N];
}

}  // namespace

QByteArray ListingPage(int seed) {
  // The multiplication wraps in 32 bits and sets the engine seeds of neighbouring pages far apart.
  std::mt19937 rng(uint32_t(seed) * 2654435761u + 7);
  // Seeds are expected to be non-negative; a negative remainder would give days below 1 and
  // negative hours.
  const int day = 1 + seed % 28;
  const int hour = seed % 24;
  QByteArray h;
  h += "<HTML>\r\n<HEAD>\r\n<TITLE>" + Sjis("テレビ番組表") + QByteArray::number(2003) + Sjis("年11月") +
       QByteArray::number(day) + Sjis("日 ") + QByteArray::number(hour) + Sjis("時") + "</TITLE>\r\n</HEAD>\r\n";
  h += "<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\" LINK=\"#0000CC\">\r\n";
  h += "<TABLE BORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"2\" WIDTH=\"100%\">\r\n<TR>";
  for (const char *ch : kChannels)
    h += "<TH BGCOLOR=\"#CCCCFF\" WIDTH=\"12%\"><FONT SIZE=\"2\">" + Sjis(ch) + "</FONT></TH>";
  h += "</TR>\r\n";
  const int slotCount = 4 + int(rng() % 5);
  for (int s = 0; s < slotCount; ++s) {
    h += "<TR>\r\n";
    for (size_t c = 0; c < std::size(kChannels); ++c) {
      // Spreads the slots over the hour with up to 9 minutes of jitter, then wraps: slot 7 of 8
      // starts at 52, and a jitter of 9 gives 61, shown as minute 1.
      const int minute = int((s * 60 / slotCount + rng() % 10) % 60);
      const char *bg = (rng() % 3 == 0) ? "#FFEEEE" : "#FFFFEE";
      h += "<TD VALIGN=\"TOP\" BGCOLOR=\"" + QByteArray(bg) + "\"><FONT SIZE=\"2\"><B>" +
           QByteArray::number(hour).rightJustified(2, '0') + ":" + QByteArray::number(minute).rightJustified(2, '0') +
           "</B> <A HREF=\"http://tv.example.jp/program/" + QByteArray::number(uint32_t(rng() % 900000 + 100000)) +
           ".html\" TARGET=\"_blank\">" + Sjis(Pick(kTitles, rng)) + "</A><BR>";
      const int lines = int(rng() % 3);
      for (int l = 0; l < lines; ++l) h += Sjis(Pick(kDetails, rng)) + "<BR>";
      h += "</FONT></TD>\r\n";
    }
    h += "</TR>\r\n";
  }
  h += "</TABLE>\r\n<HR>\r\n<A HREF=\"" + QByteArray::number(seed + 1) + ".htm\">" + Sjis("次の時間") +
       "</A>\r\n</BODY>\r\n</HTML>\r\n";
  return h;
}

QByteArray Text(qsizetype size, int seed) {
  std::mt19937 rng(uint32_t(seed) + 11);
  static const char *const words[] = {"the", "program", "guide", "listing", "channel", "evening", "news",
                                      "weather", "archive", "store", "export", "import", "removable", "disk",
                                      "page", "table", "morning", "drama", "sports", "movie"};
  QByteArray t;
  while (t.size() < size) {
    if (rng() % 4 == 0) {
      // Separate statements fix the order of the two draws, title before detail.
      t += Sjis(Pick(kTitles, rng));
      t += Sjis("　");
      t += Sjis(Pick(kDetails, rng));
    } else {
      const int n = 5 + int(rng() % 10);
      for (int i = 0; i < n; ++i) {
        t += Pick(words, rng);
        t += ' ';
      }
      t += QByteArray::number(uint32_t(rng() % 10000));
    }
    t += "\r\n";
  }
  // The loop stops only after a whole line and may overshoot. The cut gives the exact size but can
  // fall inside a two-byte character.
  t.truncate(size);
  return t;
}

QByteArray RandomBytes(qsizetype size, int seed) {
  // The offset differs from the one in Text, so equal seeds do not start both generators from the
  // same state.
  std::mt19937 rng(uint32_t(seed) + 101);
  QByteArray b(size, '\0');
  for (qsizetype i = 0; i < size; ++i) b[i] = char(rng() & 0xFF);
  return b;
}

QString PageName(int n) {
  // The media number changes with each n, the hour after 3 and the day after 72, so the
  // combination repeats after 3 * 24 * 28 = 2016. For n = 75 they are media 1, day 2 and hour 1.
  const int media = 1 + n % 3;
  const int day = 1 + (n / 72) % 28;
  const int hour = (n / 3) % 24;
  return QStringLiteral("%1120031%2%3.htm")
      .arg(media)
      .arg(day, 2, 10, QChar(u'0'))
      .arg(hour, 2, 10, QChar(u'0'))
      .right(14);
}

QStringList WriteStore(const QString &folder, int count, int seed) {
  QDir().mkpath(folder);
  QStringList names;
  for (int i = 0; i < count; ++i) {
    QString name = PageName(i);
    // Page names repeat in long stores; the replacement is built from the index, so a later page
    // does not overwrite an earlier one.
    if (names.contains(name)) name = QStringLiteral("%1.htm").arg(9000000000LL + i);
    names << name;
    // The factor keeps the page seeds of different stores apart as long as a store has fewer than
    // 100003 pages.
    WriteFile(QDir(folder).filePath(name), ListingPage(seed * 100003 + i));
  }
  return names;
}

// A short write also counts as failure. The parent folder must already exist, which is why
// WriteStore creates it first.
bool WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty result, so a caller that must tell them
// apart has to check that the file exists.
QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace unlha_test
