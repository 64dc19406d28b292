/*
 * Turns a request target and the site's date into a complete answer, generating pages and pictures
 * on demand. BuildAnswer is the entry: ParseListingTarget reads listing addresses into a
 * ListingRequest, BuildParts composes that page in pieces, and other targets go to small page
 * builders or end in a 404. Listings, forecasts and pictures draw from random numbers seeded by
 * what the request names, so a repeated request gets the same content. Text is composed in Unicode
 * and encoded as Shift_JIS once a page is complete. The catalogue and word lists are shared by all
 * requests and stay constant after they are built.
 */
#include "pages.h"

#include "sjis.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cstdint>

namespace sample_site {

namespace {

// ---------------------------------------------------------------------------
// Catalogue

// The areas of the catalogue as they stand; its stations with the repeated rows left out.
const std::vector<AreaRow> kAreas(AreaCatalogue().begin(), AreaCatalogue().end());

// Keeps the first row of each code, in catalogue order. A code left in twice would appear twice in
// the station select, with both options marked selected. FindCableStation hands out pointers into
// this vector, so it must not change later.
const std::vector<CableRow> kCable = [] {
  std::vector<CableRow> stations;
  for (const CableRow &row : CableCatalogue()) {
    const auto sameCode = [&row](const CableRow &s) { return s.code == row.code; };
    if (std::none_of(stations.begin(), stations.end(), sameCode)) stations.push_back(row);
  }
  return stations;
}();

// The code is the file name in /cww/docs/week/<code>.html. BuildAnswer accepts only lower-case
// letters there, so a code with a digit or a hyphen could not be reached.
const std::vector<WeatherRegion> kRegions = {
    {"hokkaido", "北海道地方"}, {"touhoku", "東北地方"}, {"kanto", "関東甲信地方"},
    {"hokuriku", "北陸地方"},   {"toukai", "東海地方"},  {"kinki", "近畿地方"},
    {"tyugoku", "中国地方"},    {"sikoku", "四国地方"},  {"kyusyu", "九州地方"},
    {"nansei", "沖縄地方"},
};

// ---------------------------------------------------------------------------
// Deterministic random numbers

uint64_t Fnv1a(const QString &key) {
  uint64_t h = 1469598103934665603ull;
  // Folds in whole UTF-16 units, not bytes: xor first, then multiply, with the product wrapping at
  // 64 bits. The order of the characters matters, so the fields of a seed key must keep their
  // sequence or the generated pages change.
  for (QChar c : key) {
    h ^= c.unicode();
    h *= 1099511628211ull;
  }
  return h;
}

// SplitMix64: the state moves by a fixed step, and each output is a mixed copy of it. The results
// depend on the number of draws made before, so an extra draw anywhere shifts all later choices
// from the same generator.
class Rng {
 public:
  // The first output is thrown away, so the first value a caller sees already comes from the
  // second step.
  explicit Rng(uint64_t seed) : s_(seed ^ 0x9E3779B97F4A7C15ull) { next(); }
  explicit Rng(const QString &key) : Rng(Fnv1a(key)) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // For n of 0 or less the answer is 0 and nothing is drawn, so the sequence does not advance. The
  // remainder is taken unsigned, which keeps the result in 0 to n-1.
  int below(int n) { return n <= 0 ? 0 : int(next() % uint64_t(n)); }
  // Both ends are included: range(2, 4) is 2 + below(3), so 2, 3 or 4. If hi is below lo, the
  // result is lo.
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  // chance(20) holds for the draws 0 to 19 out of 0 to 99. It uses up one draw whichever way it
  // falls.
  bool chance(int percent) { return below(100) < percent; }
  // The list must not be empty, since below(0) would give index 0. The reference points into the
  // list and is valid only as long as that list.
  template <class T>
  const T &pick(const QList<T> &list) { return list[below(int(list.size()))]; }

 private:
  uint64_t s_;
};

// ---------------------------------------------------------------------------
// Programme text

QStringList U(std::initializer_list<const char *> items) {
  QStringList out;
  for (const char *s : items) out << QString::fromUtf8(s);
  return out;
}

// The order and size of these lists are part of the generated content: pick takes the draw modulo
// the list size, so adding or moving one entry changes existing pages.
struct Vocabulary {
  // The entries mix half-width katakana, one byte each in Shift_JIS, with full-width characters of
  // two bytes. The byte size of a page therefore says little about its length in characters.
  QStringList titles = U({
      "ニュース・気象情報", "おはよう日本", "連続テレビ小説「春の光」", "きょうの料理",
      "ニュース７", "首都圏ネットワーク", "クローズアップ現代", "プロ野球中継「巨人×阪神」",
      "大相撲九州場所・十日目", "時代劇スペシャル「江戸の風」", "土曜ワイド劇場", "火曜サスペンス劇場",
      "ｱﾆﾒ劇場「ﾛﾎﾞｯﾄ少年ｶｲﾄ」", "ﾜｲﾄﾞｼｮｰ「朝ﾄｸ!」", "ｽﾎﾟｰﾂﾆｭｰｽ", "ﾌﾟﾛ野球ﾆｭｰｽ",
      "世界の車窓から", "ドキュメント列島", "ＮＨＫスペシャル", "クイズ百人に聞きました",
      "歌謡ショー", "ミュージックステーション", "名曲アルバム", "映画「風の谷の物語」",
      "ゴールデン洋画劇場", "日曜劇場「家族の絆」", "月９ドラマ「東京ラブストーリー２」", "お笑い演芸会",
      "料理の達人", "旅サラダ", "ぶらり途中下車の旅", "開運！なんでも鑑定団",
      "天才てれびくん", "おかあさんといっしょ", "英語でしゃべらナイト", "趣味悠々",
      "囲碁・将棋ジャーナル", "ゴルフトーナメント中継", "Ｊリーグ中継", "サッカー日本代表戦",
      "深夜映画「港の灯」", "テレビショッピング", "天気予報", "交通情報",
      "ワールドビジネスサテライト", "報道ステーション", "筑紫哲也ニュース２３", "ﾃﾚﾋﾞ通販ｼｮｯﾌﾟ",
      "地域ニュース", "県政だより", "ふるさと紀行", "教育テレビ高校講座",
  });
  QStringList sentences = U({
      "今日一日の出来事を詳しくお伝えします。", "全国の天気と週間予報をお伝えします。",
      "旬の食材を使った簡単料理を紹介。", "話題のスポットを訪ねて街の魅力を探る。",
      "第12話「嵐の夜に」。思いがけない知らせが届く。", "最終回。二人の運命はいかに。",
      "ゲストを迎えてトークと歌でつづる９０分。", "日本各地の名所を美しい映像で紹介する。",
      "熱戦の模様を球場から生中継でお届けします。", "試合終了まで延長の場合あり。",
      "懐かしの名曲を豪華出演者が歌い継ぐ。", "子どもたちと一緒に歌って踊ろう。",
      "専門家が最新の研究成果をわかりやすく解説。", "視聴者からの質問にお答えします。",
      "ｽﾀｼﾞｵから生放送でお送りします。", "ﾌﾟﾚｾﾞﾝﾄのお知らせもあります。",
      "【字】文字多重放送", "【再】先週の再放送です。", "【二】二か国語放送", "【ﾃﾞｰﾀ】連動データ放送",
      "事件の真相に迫る本格サスペンス。", "笑いあり涙ありの人情喜劇。",
      "地元の話題と暮らしの情報をお伝えします。", "週末のイベント情報も。",
  });
  QStringList family = U({"山田", "鈴木", "佐藤", "高橋", "田中", "渡辺", "伊藤", "中村",
                           "小林", "加藤", "吉田", "松本", "井上", "木村", "林", "清水"});
  QStringList given = U({"太郎", "花子", "健一", "美咲", "大輔", "由美", "翔太", "恵子", "一郎",
                          "真由美", "拓也", "直子"});
  QStringList castLabels = U({"出演：", "司会：", "ゲスト：", "解説：", "語り："});
  // Monday comes first because QDate::dayOfWeek() counts from 1 for Monday. The users index with
  // dayOfWeek() - 1.
  QStringList weekdays = U({"月", "火", "水", "木", "金", "土", "日"});
  QStringList bsStations = U({"NHK BS1", "NHK BS2", "NHKデジタルハイビジョン", "BS日テレ",
                               "BS-i", "BSフジ", "BS朝日", "BSジャパン"});
  QStringList cableChannels = U({"コミュニティチャンネル", "ショップチャンネル", "スカイ・Ａ",
                                  "ディスカバリーチャンネル", "アニマックス", "キッズステーション",
                                  "ＭＴＶ", "時代劇専門チャンネル", "ｸﾞﾘｰﾝﾁｬﾝﾈﾙ", "ｽﾍﾟｰｽｼｬﾜｰTV",
                                  "ナショナルジオグラフィック", "ＦＯＸ", "旅チャンネル",
                                  "囲碁・将棋チャンネル", "釣りビジョン", "ミュージック・エア",
                                  "ヒストリーチャンネル", "ファミリー劇場", "日本映画専門チャンネル",
                                  "ゴルフネットワーク", "J SPORTS 1", "J SPORTS 2",
                                  "ＣＮＮｊ", "日経ＣＮＢＣ", "チャンネルNECO", "ホームドラマチャンネル"});
  // The area name replaces %1. StationNames takes five of these for each area, so a list shorter
  // than five would give a table with fewer columns.
  QStringList localStationPatterns = U({"%1放送", "%1テレビ", "テレビ%1", "%1朝日放送",
                                         "%1中央テレビ", "%1文化放送", "%1ネットワーク"});
  // IsKnownPicture serves marks from this list only. Cell also names mark/koe.gif and
  // mark/shuwa.gif directly, so removing either would turn its references into 404 answers.
  QStringList markPictures = {"mark/shuwa.gif", "mark/koe.gif", "mark/ji.gif", "mark/sai.gif",
                              "mark/nama.gif", "mark/tajuu.gif"};
  QStringList iconPictures = {"icon/koe.gif", "icon/new.gif", "icon/owari.gif", "icon/iepg.gif"};
  // Padding puts this text inside an HTML comment, so it must not contain "--" or ">", which could
  // end the comment early.
  QString filler = QString::fromUtf8("番組表の余白を調整するための文字列ですｻﾝﾌﾟﾙ sample ");
};

const Vocabulary &Words() {
  // Built on the first call. The language makes that initialisation happen once, even if several
  // threads arrive together.
  static const Vocabulary v;
  return v;
}

const QString kNl = QStringLiteral("\r\n");

QString Mmdd(const QDate &d) {
  // Gives 0401 for the first of April. The year is lost here, and ResolveMonthDay has to find it
  // again when the address is requested.
  return QStringLiteral("%1%2").arg(d.month(), 2, 10, QChar('0')).arg(d.day(), 2, 10, QChar('0'));
}
QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); }

QString JapaneseDate(const QDate &d) {
  return QString::fromUtf8("%1月%2日(%3)").arg(d.month()).arg(d.day()).arg(Words().weekdays[d.dayOfWeek() - 1]);
}

QString TerrestrialUrl(const QDate &d, const QString &code, int hh, bool iepg) {
  // Must stay in step with the pattern in ParseListingTarget. Hour 5 of tokyo on the first of
  // April gives /tables/0401/GBS/tokyo/05.html, or 05i.html in the iEPG form.
  return QStringLiteral("/tables/%1/GBS/%2/%3%4.html").arg(Mmdd(d), code, Two(hh), iepg ? "i" : "");
}
QString BsUrl(const QDate &d, int hh) {
  // The ampersands are raw, so the address needs HtmlAttr before it goes into an attribute. The
  // same holds for CableUrl.
  return QStringLiteral("/cgi-bin/table.cgi?mmdd=%1&media=BSD&pack=BSD&hh=%2").arg(Mmdd(d), Two(hh));
}
QString CableUrl(const QDate &d, const QString &code, int hh, int page) {
  // The page number is written without padding because ParseListingTarget refuses forms such as
  // "01". The opt parameter is never read there.
  return QStringLiteral("/cgi-bin/table.cgi?mmdd=%1&hh=%2&media=CTV&pack=%3&page=%4&opt=")
      .arg(Mmdd(d), Two(hh), code)
      .arg(page);
}
// Works on its own copy, since replace changes the string in place. Apply it once only: a second
// pass would turn "&amp;" into "&amp;amp;".
QString HtmlAttr(QString s) { return s.replace('&', QStringLiteral("&amp;")); }

// A picture reference in one of the spellings a hand-written site mixes.
QString Picture(Rng &rng, const QString &path, const QString &alt = QString()) {
  static const QStringList forms = {QStringLiteral("<IMG SRC=\"/images/%1\" width=\"16\" height=\"16\"%2>"),
                                    QStringLiteral("<img src=\"/images/%1\" width=16 height=16%2>"),
                                    QStringLiteral("<Img Src=\"/images/%1\" border=\"0\"%2>")};
  const QString altAttr = alt.isEmpty() ? QString() : QStringLiteral(" alt=\"%1\"").arg(alt);
  // Takes exactly one draw, for the spelling. Path and alt text are filled in together, so a
  // percent sign in one is not taken for a placeholder of the other.
  return forms[rng.below(int(forms.size()))].arg(path, altAttr);
}

QString CastLine(Rng &rng) {
  const Vocabulary &w = Words();
  QString s = rng.pick(w.castLabels);
  // One to three names follow the label. They are drawn independently, so a name can occur twice.
  const int n = rng.range(1, 3);
  for (int i = 0; i < n; ++i) {
    if (i) s += QString::fromUtf8("、");
    s += rng.pick(w.family) + rng.pick(w.given);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Listing page

struct ListingParts {
  QString head;       // <HTML> up to and including <BODY ...>
  QString nav;        // site navigation (may be dropped to shorten the page)
  QString formStart;  // station form start and its select
  QString options;    // the select's options (may be dropped)
  QString formRest;   // end of the select, cable header, table start and station row
  QStringList rows;   // hour rows
  QString tail;       // end of the table, page links, </form>
  QString footerNav;  // footer navigation (may be dropped)
  QString close;      // </BODY></HTML>

  // FitParts decides by this sum what to drop and how much to pad, so it must cover the same
  // members as join(). It counts UTF-16 units, not encoded bytes.
  qsizetype length() const {
    qsizetype n = head.size() + nav.size() + formStart.size() + options.size() + formRest.size() + tail.size() +
                  footerNav.size() + close.size();
    for (const QString &r : rows) n += r.size();
    return n;
  }
  // The order of the appends is the order of the page. The form opens in formStart and closes in
  // tail, with the table inside it.
  QString join() const {
    QString s;
    s.reserve(length());
    s += head;
    s += nav;
    s += formStart;
    s += options;
    s += formRest;
    for (const QString &r : rows) s += r;
    s += tail;
    s += footerNav;
    s += close;
    return s;
  }
};

QStringList StationNames(const ListingRequest &rq) {
  const Vocabulary &w = Words();
  QStringList names;
  if (rq.media == Media::BsDigital) return w.bsStations;
  if (rq.media == Media::Terrestrial) {
    const AreaRow *area = FindArea(rq.code);
    const QString areaName = area ? area->name : rq.code;
    names << QString::fromUtf8("NHK総合") << QString::fromUtf8("NHK教育");
    // The date is not in the key, so an area keeps the same stations on every day and in every
    // slot.
    Rng rng(QStringLiteral("stations|") + rq.code);
    QStringList patterns = w.localStationPatterns;
    // Two NHK names plus five patterns make seven columns. takeAt removes the pattern it returns,
    // so no station is named twice.
    while (names.size() < 7 && !patterns.isEmpty()) {
      names << patterns.takeAt(rng.below(int(patterns.size()))).arg(areaName);
    }
    return names;
  }
  // Cable: the station's own channel on page 1, then channels chosen per station and page.
  Rng rng(QStringLiteral("channels|%1|%2").arg(rq.code).arg(rq.page));
  // Each page starts from the full pool, so a channel can appear on two pages of one station but
  // not twice on the same page.
  QStringList pool = w.cableChannels;
  // Page 1 has the station's own channel and five from the pool, the other pages six from the
  // pool. An unknown station is shown by its code.
  if (rq.page == 1) {
    const CableRow *st = FindCableStation(rq.code);
    names << (st ? st->name : rq.code) + QString::fromUtf8(" ch11");
  }
  while (names.size() < 6 && !pool.isEmpty()) names << pool.takeAt(rng.below(int(pool.size())));
  return names;
}

// The pictures a day's pages draw from, so that slot pages of one day share some.
QStringList DayPictures(const ListingRequest &rq) {
  // The slot hour is left out of the key, which is what makes the slots of one day share pictures.
  // A generator of its own keeps these draws out of the page's sequence.
  Rng rng(QStringLiteral("day|%1|%2|%3|%4").arg(int(rq.media)).arg(rq.code).arg(rq.page).arg(rq.date.toJulianDay()));
  QStringList pics;
  // Repeats until ten different names are found. The range 100 to 999 offers 900 names, so the
  // loop ends; a range of fewer than ten would never let it finish.
  while (pics.size() < 10) {
    const QString p = QStringLiteral("prog/%1.gif").arg(rng.range(100, 999));
    if (!pics.contains(p)) pics << p;
  }
  return pics;
}

// Writes one programme cell from the page's shared sequence. budgetChars is a lower bound for the
// description: whole phrases are added until it is reached, so the text can run past it by the
// last piece. The iepg flag only adds text and must not draw, or the two forms of a page would
// show different programmes.
QString Cell(Rng &rng, int hour, int minute, int budgetChars, const QStringList &dayPics, bool iepg,
             bool forceMarkKoe, bool forceIconKoe) {
  const Vocabulary &w = Words();
  QString c;
  c.reserve(budgetChars + 200);
  // Hours above 23 wrap here, so hour 25 reads 1:05 in the cell, while HourRows leaves 25 in the
  // hour column.
  c += QStringLiteral("<td valign=\"top\"%1><font size=\"2\"><b>%2:%3</b> ")
           .arg(rng.chance(20) ? QStringLiteral(" bgcolor=\"#ffffcc\"") : QString())
           .arg(hour % 24)
           .arg(Two(minute));
  // The forced pictures do not depend on chance, but each still uses one draw for its spelling.
  if (forceMarkKoe) c += Picture(rng, QStringLiteral("mark/koe.gif"), QString::fromUtf8("音声"));
  if (forceIconKoe) c += Picture(rng, QStringLiteral("icon/koe.gif"));
  if (rng.chance(35)) c += Picture(rng, rng.pick(dayPics));
  if (rng.chance(12)) c += Picture(rng, QStringLiteral("mark/shuwa.gif"), QString::fromUtf8("手話"));
  if (rng.chance(15)) c += Picture(rng, rng.pick(w.markPictures));
  if (rng.chance(6)) c += Picture(rng, rng.pick(w.iconPictures));
  c += QStringLiteral("<b>") + rng.pick(w.titles) + QStringLiteral("</b>");
  if (iepg) c += QStringLiteral(" <font color=\"#008000\">[iEPG]</font>");
  c += QStringLiteral("<br>");
  // Counting starts after the title, so the budget covers the description alone and not the
  // pictures or the heading.
  const qsizetype start = c.size();
  bool cast = false;
  while (c.size() - start < budgetChars) {
    // At most one cast line per cell. Once it is written, the short circuit also skips the draw
    // for it.
    if (!cast && rng.chance(30)) {
      c += CastLine(rng);
      cast = true;
    } else {
      c += rng.pick(w.sentences);
    }
    if (rng.chance(25)) c += QStringLiteral("<br>");
  }
  c += QStringLiteral("</font></td>");
  return c;
}

// What a listing page names: the media with its area or station, and the date in words.
struct PageNames {
  // Null for other media and for an unknown code; users fall back to one page and an empty name.
  // Otherwise it points into kCable and is not owned.
  const CableRow *station = nullptr;
  QString stationName;
  QString mediaName;
  QString dateText;
};

PageNames NamesOf(const ListingRequest &rq) {
  PageNames n;
  n.dateText = JapaneseDate(rq.date);
  // Each lookup runs only for its own medium, so a code that exists in both catalogues cannot
  // bring in the wrong name.
  const AreaRow *area = rq.media == Media::Terrestrial ? FindArea(rq.code) : nullptr;
  n.station = rq.media == Media::Cable ? FindCableStation(rq.code) : nullptr;
  const QString areaName = area ? area->name : QString();
  n.stationName = n.station ? n.station->name : QString();
  n.mediaName = rq.media == Media::Terrestrial ? QString::fromUtf8("地上波 ") + areaName
                : rq.media == Media::BsDigital ? QString::fromUtf8("BSデジタル")
                                               : QString::fromUtf8("CATV ") + n.stationName;
  return n;
}

// <HTML> up to and including <BODY ...>.
QString PageHead(const ListingRequest &rq, const PageNames &n) {
  // The charset in the Meta tag has to agree with kHtmlType and with the encoding done by
  // UnicodeToSjis, or a client would decode the page wrongly.
  return QStringLiteral("<HTML>") + kNl + QStringLiteral("<HEAD>") + kNl + QStringLiteral("<TITLE>") +
         QString::fromUtf8("テレビ番組表 ") + n.mediaName + QStringLiteral(" ") + n.dateText + QStringLiteral(" ") +
         QString::number(rq.slotHour) + QString::fromUtf8("時～") + QStringLiteral("</TITLE>") + kNl +
         QStringLiteral("<Meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">") + kNl +
         QStringLiteral("<meta name=\"keywords\" content=\"") + QString::fromUtf8("番組表,テレビ,") + n.mediaName +
         QStringLiteral("\">") + kNl + QStringLiteral("</HEAD>") + kNl +
         QStringLiteral("<BODY bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#0000CC\" vlink=\"#663399\">") + kNl;
}

// The address of the same listing at another date, hour or page.
QString ListingUrl(const ListingRequest &rq, const QDate &date, int hour, int page) {
  // Terrestrial addresses carry the iEPG form over, so day, hour and area links stay in the form
  // being viewed. BS has neither code nor page, and those arguments have no effect there.
  return rq.media == Media::Terrestrial ? TerrestrialUrl(date, rq.code, hour, rq.iepg)
         : rq.media == Media::BsDigital ? BsUrl(date, hour)
                                        : CableUrl(date, rq.code, hour, page);
}

// Site navigation: banner, media links, a search form, the day and hour links, a notice.
QString SiteNavigation(const ListingRequest &rq, Rng &rng) {
  const Vocabulary &w = Words();
  QString nav;
  // Target of the "#top" link in the footer.
  nav += QStringLiteral("<a name=\"top\"></a>") + kNl;
  nav += QStringLiteral("<table width=\"100%\" border=\"0\"><tr><td><a href=\"/\"><IMG SRC=\"/images/banner/top.gif\" "
                        "width=\"16\" height=\"16\" border=\"0\" alt=\"") +
         QString::fromUtf8("サンプル番組表") + QStringLiteral("\"></a></td><td><font size=\"2\">") +
         QString::fromUtf8("<a href=\"/\">トップ</a> | <a href=\"%1\">地上波</a> | <a href=\"%2\">BSデジタル</a> | "
                           "<a href=\"%3\">ケーブルテレビ</a> | <a href=\"/cww/docs/yoho/s13.html\">天気予報</a> | "
                           "<a href=\"/maker/\">このサイトについて</a>")
             .arg(TerrestrialUrl(rq.date, QStringLiteral("tokyo"), 5, false), HtmlAttr(BsUrl(rq.date, 5)),
                  HtmlAttr(CableUrl(rq.date, QStringLiteral("kvc"), 5, 1))) +
         QStringLiteral("</font></td></tr></table>") + kNl;
  nav += QStringLiteral("<form action=\"/cgi-bin/search.cgi\" method=\"get\"><font size=\"2\">") +
         QString::fromUtf8("番組検索：") +
         QStringLiteral("<input type=\"text\" name=\"q\" size=\"20\"> <input type=\"submit\" value=\"") +
         QString::fromUtf8("検索") + QStringLiteral("\"></font></form>") + kNl;
  nav += QStringLiteral("<p><font size=\"2\">") +
         QString::fromUtf8("番組内容・放送時間は変更になる場合があります。最新の情報は各放送局にお問い合わせください。") +
         QStringLiteral("</font></p>") + kNl;
  nav += QStringLiteral("<p><font size=\"2\">") + QString::fromUtf8("日付：");
  // The days count from the date of the page, not from today. Links near the edge can therefore
  // lead outside the offered range, where BuildAnswer gives a 404.
  for (int i = kFirstOfferedDay; i <= kLastOfferedDay; ++i) {
    const QDate d = rq.date.addDays(i);
    nav += QStringLiteral(" <a href=\"%1\">%2/%3(%4)</a>")
               .arg(HtmlAttr(ListingUrl(rq, d, rq.slotHour, rq.page)))
               .arg(d.month())
               .arg(d.day())
               .arg(w.weekdays[d.dayOfWeek() - 1]);
  }
  nav += QStringLiteral("<br>") + QString::fromUtf8("時間帯：");
  // The page number is kept, so a cable reader stays on the same channel page when changing the
  // hour.
  for (int h : SlotHours(rq.media)) {
    nav += QStringLiteral(" <a href=\"%1\">%2%3</a>")
               .arg(HtmlAttr(ListingUrl(rq, rq.date, h, rq.page)))
               .arg(h)
               .arg(QString::fromUtf8("時～"));
  }
  nav += QStringLiteral("</font></p>") + kNl;
  nav += QStringLiteral("<p><font size=\"1\">") + QString::fromUtf8("お知らせ：");
  // These are the first draws of the page's sequence. They are made even if FitParts drops the
  // navigation later, so shortening a page does not alter its programmes.
  for (int i = 0; i < 3; ++i) nav += rng.pick(w.sentences);
  nav += QStringLiteral("</font></p>") + kNl;
  return nav;
}

// The options of the station form's select: the areas (terrestrial), the media (BS) or the
// stations (cable).
QString StationOptions(const ListingRequest &rq) {
  // Each option value is an address, because the select's onChange script goes straight to it.
  QString options;
  if (rq.media == Media::Terrestrial) {
    for (const AreaRow &a : kAreas) {
      options += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                  .arg(TerrestrialUrl(rq.date, a.listingCode, rq.slotHour, rq.iepg),
                       rq.code == a.listingCode ? QStringLiteral(" selected") : QString(),
                       a.name) +
              kNl;
    }
  } else if (rq.media == Media::BsDigital) {
    // Switches to hour 5 and does not keep the current slot: the BS slots 12 and 18 do not exist
    // for terrestrial pages, while 5 exists in both.
    options += QStringLiteral("<option value=\"%1\">%2</option>").arg(TerrestrialUrl(rq.date, "tokyo", 5, false), QString::fromUtf8("地上波")) + kNl;
    options += QStringLiteral("<option value=\"%1\" selected>%2</option>").arg(HtmlAttr(BsUrl(rq.date, rq.slotHour)), QString::fromUtf8("BSデジタル")) + kNl;
  } else {
    // Links go to page 1, since another station may have fewer pages than the current number. Date
    // and slot are kept.
    for (const CableRow &s : kCable) {
      options += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                  .arg(HtmlAttr(CableUrl(rq.date, s.code, rq.slotHour, 1)),
                       rq.code == s.code ? QStringLiteral(" selected") : QString(),
                       s.name) +
              kNl;
    }
  }
  return options;
}

// The end of the select, the cable page's header, the table's start and its station row.
QString TableStart(const ListingRequest &rq, const PageNames &n, const QStringList &stations) {
  QString rest = QStringLiteral("</select>") + kNl;
  if (rq.media == Media::Cable) {
    const int pages = n.station ? n.station->pages : 1;
    rest += QStringLiteral("<table width=\"100%\" border=\"0\"><tr><td><div align=\"center\"><font size=\"2\"><b>") +
            n.stationName + QStringLiteral("</b> ") +
            QString::fromUtf8("番組表 %1ページ目（全%2ページ） %3 %4時～").arg(rq.page).arg(pages).arg(n.dateText).arg(rq.slotHour) +
            QStringLiteral("</font></div></td></tr></table>") + kNl;
  }
  rest += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">") + kNl;
  rest += QStringLiteral("<tr><td width=\"4%\" bgcolor=\"#CCCCCC\"><font size=\"2\">") + QString::fromUtf8("時") +
          QStringLiteral("</font></td>");
  // One heading per station after the hour column. HourRows gets the same list, which keeps
  // headings and cells aligned.
  for (int i = 0; i < stations.size(); ++i) {
    rest += QStringLiteral("<td bgcolor=\"#CCCCCC\"><font size=\"2\"><b>%1</b></font></td>").arg(stations[i]);
  }
  rest += QStringLiteral("</tr>") + kNl;
  return rest;
}

// The hour rows of the slot. The text budget per cell keeps every slot page at a similar size.
QStringList HourRows(const ListingRequest &rq, const QStringList &stations, Rng &rng) {
  const QList<int> hours = HoursOfSlot(rq.media, rq.slotHour);
  QList<int> rowsPerHour;
  int totalRows = 0;
  for (int i = 0; i < hours.size(); ++i) {
    // A terrestrial hour has two to four rows. For the others, 45 percent of the hours get one
    // row, 70 percent of the rest (38.5 overall) two, and the remaining 16.5 percent three.
    const int r = rq.media == Media::Terrestrial ? rng.range(2, 4) : rng.chance(45) ? 1 : rng.chance(70) ? 2 : 3;
    rowsPerHour << r;
    totalRows += r;
  }
  // The lower bound of 1 prevents a division by zero when the slot has no hours or there are no
  // stations.
  const int cells = std::max(1, totalRows * int(stations.size()));
  // Twelve rows of seven stations are 84 cells, and 18000 / 84 gives 214 characters each. Eight
  // such rows are 56 cells and would give 321, which is cut to 260.
  const int budget = std::clamp(18000 / cells, 24, 260);
  const QStringList dayPics = DayPictures(rq);
  QStringList rows;
  // Counts rows through the whole slot, not per hour, because the two forced pictures below belong
  // to the first and second row of the page.
  int rowNo = 0;
  for (int hi = 0; hi < hours.size(); ++hi) {
    const int hour = hours[hi];
    for (int r = 0; r < rowsPerHour[hi]; ++r, ++rowNo) {
      const bool caps = rng.chance(15);
      QString row = caps ? QStringLiteral("<TR><TD ALIGN=\"CENTER\">") : QStringLiteral("<tr><td align=\"center\">");
      row += QString::number(hour);
      row += caps ? QStringLiteral("</TD>") : QStringLiteral("</td>");
      const int span = 60 / rowsPerHour[hi];
      // The rows of an hour share it equally, and each start is moved in steps of five minutes
      // within its share. With four rows the share is 15, so row 2 starts at 30, 35 or 40. Starts
      // thus stay in ascending order.
      const int minute = (r * span + rng.below(span / 5) * 5) % 60;
      for (int s = 0; s < stations.size(); ++s) {
        // With the next line this puts mark/koe.gif and icon/koe.gif on the same page: two
        // pictures with equal file names in different folders. The shortest slot has four hours,
        // so a second row exists.
        const bool markKoe = rowNo == 0 && s == 0;
        const bool iconKoe = rowNo == 1 && s == int(stations.size()) - 1;
        row += Cell(rng, hour, minute, budget, dayPics, rq.iepg, markKoe, iconKoe);
      }
      row += (caps ? QStringLiteral("</TR>") : QStringLiteral("</tr>")) + kNl;
      rows << row;
    }
  }
  return rows;
}

// The end of the table, the cable pages' links and </form>.
QString TableTail(const ListingRequest &rq, const PageNames &n) {
  QString tail = QStringLiteral("</table>") + kNl;
  if (rq.media == Media::Cable) {
    const int pages = n.station ? n.station->pages : 1;
    QString links = QStringLiteral("<div align=\"center\"><font size=\"2\">");
    auto pageUrl = [&](int page) { return HtmlAttr(CableUrl(rq.date, rq.code, rq.slotHour, page)); };
    // The first page has no PREV link, and NEXT appears only when there is a second page.
    if (rq.page == 1) {
      links += QStringLiteral("<font color=\"red\">1</font>");
      for (int p = 2; p <= pages; ++p) links += QStringLiteral(" <a href=\"%1\">%2</a>").arg(pageUrl(p)).arg(p);
      if (pages > 1) links += QStringLiteral(" <a href=\"%1\">NEXT</a>").arg(pageUrl(2));
    } else {
      // The last page leads back to the first. On page 3 of 3, PREV goes to 2 and the other link
      // to 1, labelled as the start instead of NEXT. This branch relies on BuildParts having
      // turned page 0 into 1, or PREV would point to page -1.
      const int next = rq.page < pages ? rq.page + 1 : 1;
      links += QStringLiteral("<a href=\"%1\">PREV</a> <a href=\"%2\">%3</a> |")
                   .arg(pageUrl(rq.page - 1), pageUrl(next), rq.page < pages ? QStringLiteral("NEXT") : QString::fromUtf8("先頭"));
      for (int p = 1; p <= pages; ++p) {
        links += p == rq.page ? QStringLiteral(" <font color=\"red\">%1</font>").arg(p)
                              : QStringLiteral(" <a href=\"%1\">%2</a>").arg(pageUrl(p)).arg(p);
      }
    }
    links += QStringLiteral("</font></div>") + kNl;
    tail += links;
  }
  tail += QStringLiteral("</form>") + kNl;
  return tail;
}

// The footer: links back and the site's small print.
QString FooterNavigation(Rng &rng) {
  const Vocabulary &w = Words();
  QString foot = QStringLiteral("<hr>") + kNl + QStringLiteral("<div align=\"center\"><font size=\"2\">");
  foot += QString::fromUtf8("<a href=\"#top\">このページの先頭へ</a> | <a href=\"/\">トップページ</a> | "
                            "<a href=\"/cww/docs/week/kanto.html\">週間天気</a> | <a href=\"/maker/\">Kanvuro</a>");
  foot += QStringLiteral("</font></div>") + kNl + QStringLiteral("<p><font size=\"1\">");
  // Last draws of the page's sequence, so a change in their number affects no other part.
  for (int i = 0; i < 4; ++i) foot += rng.pick(w.sentences);
  foot += QString::fromUtf8("掲載の番組情報の無断転載を禁じます。Copyright (C) Kanvuro サンプル番組表") +
          QStringLiteral("</font></p>") + kNl;
  return foot;
}

// A slot page in its parts. One random sequence of the page runs through the navigation, the
// hour rows and the footer, in this order: programmes do not depend on the iEPG form, only the
// marks do.
ListingParts BuildParts(const ListingRequest &rqIn) {
  ListingRequest rq = rqIn;
  if (rq.media == Media::Cable && rq.page == 0) rq.page = 1;  // the importer's probe asks for page 0
  const PageNames names = NamesOf(rq);
  // The iEPG flag is missing from the key on purpose of the rule above. Page 0 has already become
  // 1 here, so both requests give the same page.
  Rng rng(QStringLiteral("page|%1|%2|%3|%4|%5")
              .arg(int(rq.media))
              .arg(rq.code)
              .arg(rq.page)
              .arg(rq.date.toJulianDay())
              .arg(rq.slotHour));
  // StationNames seeds a generator of its own, so this call could move without shifting the draws
  // of rng.
  const QStringList stations = StationNames(rq);
  ListingParts p;
  p.head = PageHead(rq, names);
  p.nav = SiteNavigation(rq, rng);
  p.formStart = (rq.media == Media::BsDigital ? QStringLiteral("<FORM name=\"your_station\">")
                                              : QStringLiteral("<form name=\"your_station\">")) +
                kNl +
                QStringLiteral("<select name=\"st\" onChange=\"location.href=this.options[this.selectedIndex].value\">") +
                kNl;
  p.options = StationOptions(rq);
  p.formRest = TableStart(rq, names, stations);
  p.rows = HourRows(rq, stations, rng);
  p.tail = TableTail(rq, names);
  p.footerNav = FooterNavigation(rng);
  p.close = QStringLiteral("</BODY>") + kNl + QStringLiteral("</HTML>") + kNl;
  return p;
}

// Filler of exactly n characters that contains no layout marker.
QString Padding(qsizetype n) {
  if (n <= 0) return QString();
  // The comment marks alone take nine characters, "<!-- " five and " -->" four. Shorter gaps are
  // filled with spaces.
  if (n < 9) return QString(n, QChar(' '));
  const QString &f = Words().filler;
  QString s = QStringLiteral("<!-- ");
  const qsizetype inner = n - 9;
  while (s.size() < 5 + inner) s += f;
  // The filler is added in whole copies and then cut. For n = 20 the inner part is 11, the cut
  // falls at 16, and the closing mark brings the total to 20.
  s.truncate(5 + inner);
  s += QStringLiteral(" -->");
  return s;
}

// Brings a page to exactly the wanted number of characters before encoding. It drops the least
// needed parts first: hour rows from the end down to one, then footer, navigation and options.
// Working on a copy of the parts leaves table and form properly closed as long as the skeleton
// fits.
QString FitParts(ListingParts p, int chars) {
  const qsizetype target = std::max(0, chars);
  while (p.length() > target && p.rows.size() > 1) p.rows.removeLast();
  if (p.length() > target) p.footerNav.clear();
  if (p.length() > target) p.nav.clear();
  if (p.length() > target) p.options.clear();
  // Only here can the cut fall inside a tag, and the closing tags are lost.
  if (p.length() > target) return p.join().left(target);  // the skeleton itself is longer
  // Dropping a whole part can leave the page too short, so the gap is filled again. At 9700
  // characters with a target of 10000, a comment of 300 is added in the footer's place, even if
  // the footer itself was dropped.
  p.footerNav += Padding(target - p.length());
  return p.join();
}

// ---------------------------------------------------------------------------
// Other pages

QString SimplePage(const QString &title, const QString &body) {
  // Title and body go in as they are, so callers pass finished HTML. FitToLength looks for the
  // </BODY> written here to place its padding before it.
  return QStringLiteral("<HTML>\r\n<HEAD>\r\n<TITLE>") + title +
         QStringLiteral("</TITLE>\r\n<Meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
                        "</HEAD>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n") +
         body + QStringLiteral("</BODY>\r\n</HTML>\r\n");
}

QString IndexPage(const QDate &today) {
  QString b = QString::fromUtf8("<H2>サンプル番組表</H2>\r\n<p>Kanvuro の動作確認用の番組表サイトです。</p>\r\n");
  b += QString::fromUtf8("<H3>地上波</H3>\r\n<p>");
  for (const AreaRow &a : kAreas) {
    // Hour 5 is a slot of every medium, so it suits the links of all three sections.
    b += QStringLiteral("<a href=\"%1\">%2</a> ").arg(TerrestrialUrl(today, a.listingCode, 5, false), a.name);
  }
  b += QString::fromUtf8("</p>\r\n<H3>BSデジタル</H3>\r\n<p><a href=\"%1\">BSデジタル</a></p>\r\n").arg(HtmlAttr(BsUrl(today, 5)));
  b += QString::fromUtf8("<H3>ケーブルテレビ</H3>\r\n<p>");
  for (const CableRow &s : kCable) {
    b += QStringLiteral("<a href=\"%1\">%2</a> ").arg(HtmlAttr(CableUrl(today, s.code, 5, 1)), s.name);
  }
  b += QString::fromUtf8("</p>\r\n<H3>天気予報</H3>\r\n<p>");
  for (const WeatherRegion &r : kRegions) {
    b += QStringLiteral("<a href=\"/cww/docs/week/%1.html\">%2</a> ").arg(QString::fromLatin1(r.code), QString::fromUtf8(r.name));
  }
  b += QStringLiteral("</p>\r\n<p><a href=\"/maker/\">Kanvuro</a></p>\r\n");
  return SimplePage(QString::fromUtf8("サンプル番組表"), b);
}

QString MakerPage() {
  return SimplePage(QStringLiteral("Kanvuro"),
                    QString::fromUtf8("<H2>Kanvuro</H2>\r\n<p>テレビ番組表を取り込んで表示するデスクトッププログラムです。</p>\r\n"
                                      "<p>このページはサンプルサイトに含まれる作者のページです。</p>\r\n"
                                      "<p><a href=\"/\">サンプル番組表へ</a></p>\r\n"));
}

QString Forecast(Rng &rng) {
  static const QStringList kinds = U({"晴れ", "晴れ時々曇り", "曇り", "曇り一時雨", "雨", "雨のち晴れ", "雪", "曇り時々雪"});
  return rng.pick(kinds);
}

QString DailyWeatherPage(const AreaRow &a, const QDate &today) {
  // Seeded by the area and today's date: reloading shows the same forecast, while the next day
  // draws all its rows anew and need not agree with what was shown before.
  Rng rng(QStringLiteral("yoho|%1|%2").arg(a.areaNumber).arg(today.toJulianDay()));
  const QString name = a.name;
  QString b = QString::fromUtf8("<H2>%1の天気予報</H2>\r\n<table border=\"1\">\r\n").arg(name);
  for (int i = 0; i < 3; ++i) {
    const int hi = rng.range(5, 30);
    // The low is 3 to 12 degrees under the high, so it can fall to -7. The rain figure goes in
    // steps of ten up to 100. The percent sign after %5 stays as text because no digit follows it.
    b += QString::fromUtf8("<tr><td>%1</td><td>%2</td><td>最高 %3℃</td><td>最低 %4℃</td><td>降水確率 %5%</td></tr>\r\n")
             .arg(JapaneseDate(today.addDays(i)), Forecast(rng))
             .arg(hi)
             .arg(hi - rng.range(3, 12))
             .arg(rng.range(0, 10) * 10);
  }
  b += QStringLiteral("</table>\r\n");
  return SimplePage(QString::fromUtf8("%1の天気予報").arg(name), b);
}

QString WeeklyWeatherPage(const WeatherRegion &r, const QDate &today) {
  Rng rng(QStringLiteral("week|%1|%2").arg(QString::fromLatin1(r.code)).arg(today.toJulianDay()));
  const QString name = QString::fromUtf8(r.name);
  QString b = QString::fromUtf8("<H2>%1の週間天気予報</H2>\r\n<table border=\"1\">\r\n<tr>").arg(name);
  for (int i = 0; i < 7; ++i) b += QStringLiteral("<td>%1</td>").arg(JapaneseDate(today.addDays(i)));
  b += QStringLiteral("</tr>\r\n<tr>");
  // Must run over as many days as the loop above, since each forecast stands under its date.
  for (int i = 0; i < 7; ++i) b += QStringLiteral("<td>%1</td>").arg(Forecast(rng));
  b += QStringLiteral("</tr>\r\n</table>\r\n");
  return SimplePage(QString::fromUtf8("%1の週間天気予報").arg(name), b);
}

// Also serves as the test in BuildAnswer for whether a body is text that may be fitted to a
// length.
const QByteArray kHtmlType = "text/html; charset=Shift_JIS";

Answer HtmlAnswer(const QString &text, int status = 200) {
  Answer a;
  a.status = status;
  a.contentType = kHtmlType;
  a.body = UnicodeToSjis(text);
  return a;
}

bool IsKnownPicture(const QString &path) {
  // Accepts 1 to 9999 without leading zeros, which is wider than the 100 to 999 the pages use. The
  // pattern is compiled once per thread.
  thread_local const QRegularExpression prog(QStringLiteral("^prog/[1-9][0-9]{0,3}\\.gif$"));
  if (prog.match(path).hasMatch()) return true;
  const Vocabulary &w = Words();
  return w.markPictures.contains(path) || w.iconPictures.contains(path) ||
         path == QLatin1String("banner/top.gif");
}

QString StripRedirectMark(const QString &target) {
  // The mark counts only at the very end: "&r=1" after an existing query, "?r=1" without one.
  // "/?r=1" becomes "/", so a marked address gives the same page as the plain one.
  if (target.endsWith(QLatin1String("&r=1"))) return target.left(target.size() - 4);
  if (target.endsWith(QLatin1String("?r=1"))) return target.left(target.size() - 4);
  return target;
}

}  // namespace

// ---------------------------------------------------------------------------

const std::vector<AreaRow> &Areas() { return kAreas; }
const std::vector<CableRow> &CableStations() { return kCable; }
const std::vector<WeatherRegion> &WeatherRegions() { return kRegions; }

// The comparison is exact, including case. The pointer goes into kAreas, so it stays valid for the
// run of the program and must not be deleted.
const AreaRow *FindArea(const QString &code) {
  for (const AreaRow &a : kAreas)
    if (code == a.listingCode) return &a;
  return nullptr;
}
const CableRow *FindCableStation(const QString &code) {
  for (const CableRow &s : kCable)
    if (code == s.code) return &s;
  return nullptr;
}

QDate ResolveMonthDay(int month, int day, const QDate &today) {
  // Tries last year, this year and next year and takes the date nearest to today. On 2 January,
  // 1231 thus means two days ago and not the end of the current year. On a tie the earlier year
  // stays.
  QDate best;
  for (int y = today.year() - 1; y <= today.year() + 1; ++y) {
    const QDate d(y, month, day);
    // 29 February exists only in leap years. If none of the three years has the day, the result is
    // an invalid date, which callers must check.
    if (!d.isValid()) continue;
    if (!best.isValid() || std::abs(d.daysTo(today)) < std::abs(best.daysTo(today))) best = d;
  }
  return best;
}

bool IsOffered(const QDate &date, const QDate &today) {
  if (!date.isValid()) return false;
  // Negative for days before today. Both limits belong to the offered range.
  const qint64 off = today.daysTo(date);
  return off >= kFirstOfferedDay && off <= kLastOfferedDay;
}

QList<int> SlotHours(Media media) {
  // Hours run past midnight within the same listing day: 25 is one o'clock the next morning.
  if (media == Media::Terrestrial) return {5, 9, 13, 17, 21, 25};
  return {5, 12, 18};
}

QList<int> HoursOfSlot(Media media, int slotHour) {
  const QList<int> slotList = SlotHours(media);
  const qsizetype i = slotList.indexOf(slotHour);
  if (i < 0) return {};
  // A slot ends where the next begins, and the last one before hour 29. Terrestrial 21 covers 21
  // to 24, and BS 18 covers 18 to 28. An unknown slot gives an empty list.
  const int end = i + 1 < slotList.size() ? slotList[i + 1] : 29;
  QList<int> hours;
  for (int h = slotHour; h < end; ++h) hours << h;
  return hours;
}

std::optional<ListingRequest> ParseListingTarget(const QString &targetIn, const QDate &today) {
  // Gives nullopt both for addresses that are no listing and for listings with an unknown code,
  // hour or page. Whether the date is offered is not decided here; BuildAnswer asks IsOffered
  // afterwards.
  const QString target = StripRedirectMark(targetIn);
  auto dateOf = [&](const QString &mmdd) -> QDate {
    if (mmdd.size() != 4) return {};
    bool okM = false, okD = false;
    const int m = mmdd.left(2).toInt(&okM), d = mmdd.mid(2).toInt(&okD);
    if (!okM || !okD) return {};
    return ResolveMonthDay(m, d, today);
  };
  thread_local const QRegularExpression terrestrial(
      QStringLiteral("^/tables/([0-9]{4})/GBS/([a-z0-9]+)/([0-9]{2})(i?)\\.html$"));
  const QRegularExpressionMatch m = terrestrial.match(target);
  if (m.hasMatch()) {
    ListingRequest rq;
    rq.media = Media::Terrestrial;
    rq.date = dateOf(m.captured(1));
    rq.code = m.captured(2);
    rq.slotHour = m.captured(3).toInt();
    rq.iepg = !m.captured(4).isEmpty();
    if (!rq.date.isValid() || !FindArea(rq.code) || !SlotHours(rq.media).contains(rq.slotHour)) return std::nullopt;
    if (m.captured(3) != Two(rq.slotHour)) return std::nullopt;
    return rq;
  }
  const QString cgi = QStringLiteral("/cgi-bin/table.cgi?");
  if (!target.startsWith(cgi)) return std::nullopt;
  const QUrlQuery query(target.mid(cgi.size()));
  // A missing parameter reads as an empty string, which fails the checks below without a separate
  // test.
  auto param = [&](const char *key) { return query.queryItemValue(QString::fromLatin1(key)); };
  ListingRequest rq;
  rq.date = dateOf(param("mmdd"));
  const QString hh = param("hh");
  rq.slotHour = hh.toInt();
  // The hour must have two digits, so "05" passes and "5" does not, although both give the number
  // 5.
  if (!rq.date.isValid() || hh.size() != 2 || !hh[0].isDigit() || !hh[1].isDigit()) return std::nullopt;
  if (param("media") == QLatin1String("BSD") && param("pack") == QLatin1String("BSD")) {
    rq.media = Media::BsDigital;
  } else if (param("media") == QLatin1String("CTV")) {
    rq.media = Media::Cable;
    rq.code = param("pack");
    const CableRow *st = FindCableStation(rq.code);
    bool ok = false;
    rq.page = param("page").toInt(&ok);
    // Page 0 is let through here, and BuildParts shows it as page 1. Comparing the text with the
    // number refuses spellings that toInt accepts, such as "01" or "+1".
    if (!st || !ok || rq.page < 0 || rq.page > st->pages || param("page") != QString::number(rq.page)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Comes last because the valid hours depend on the medium: 9 is a terrestrial slot but not a
  // cable one.
  if (!SlotHours(rq.media).contains(rq.slotHour)) return std::nullopt;
  return rq;
}

QByteArray BuildListingPage(const ListingRequest &request) { return UnicodeToSjis(BuildParts(request).join()); }

// Fits the parts before encoding, so whole rows can go. FitToLength sees only finished text and
// can do no more than cut or pad it.
QByteArray BuildListingPage(const ListingRequest &request, int chars) {
  return UnicodeToSjis(FitParts(BuildParts(request), chars));
}

QByteArray NotFoundPage() {
  return UnicodeToSjis(SimplePage(QStringLiteral("404 Not Found"),
                                  QString::fromUtf8("<H2>Not Found</H2>\r\n<p>お探しのページは見つかりませんでした。"
                                                    "番組表は前後の日付のみ掲載しています。</p>\r\n"
                                                    "<p><a href=\"/\">トップページへ</a></p>\r\n")));
}

// A complete page without any listing table. The target does not influence it.
QByteArray ShortPage(const QString &target) {
  Q_UNUSED(target);
  return UnicodeToSjis(SimplePage(QString::fromUtf8("ただいま混雑しています"),
                                  QString::fromUtf8("<p>ただいまアクセスが集中しています。しばらくしてから"
                                                    "もう一度お試しください。</p>\r\n")));
}

// -1 stands for no fixed length. 0 is a real length and would give an empty body.
Answer BuildAnswer(const QString &target, const QDate &today) { return BuildAnswer(target, today, -1); }

Answer BuildAnswer(const QString &targetIn, const QDate &today, int exactChars) {
  const QString target = StripRedirectMark(targetIn);
  const QString path = target.section(QChar('?'), 0, 0);
  auto fit = [&](Answer a) {
    // Pictures pass unchanged, since cutting or padding them as text would destroy the data.
    if (exactChars >= 0 && a.contentType == kHtmlType) a.body = FitToLength(a.body, exactChars);
    return a;
  };
  auto notFound = [&] {
    Answer a;
    a.status = 404;
    a.contentType = kHtmlType;
    a.body = NotFoundPage();
    // Error pages are fitted too, so a fixed length holds for them as well as for pages that
    // exist.
    return fit(a);
  };

  // Tried first, and it does not go through fit: a listing gets its length from its parts. This is
  // the only branch that sets the listing flag.
  if (const std::optional<ListingRequest> rq = ParseListingTarget(target, today)) {
    if (!IsOffered(rq->date, today)) return notFound();
    Answer a;
    a.contentType = kHtmlType;
    a.listing = true;
    a.body = exactChars >= 0 ? BuildListingPage(*rq, exactChars) : BuildListingPage(*rq);
    return a;
  }
  if (target == QLatin1String("/")) return fit(HtmlAnswer(IndexPage(today)));
  if (target == QLatin1String("/maker/")) return fit(HtmlAnswer(MakerPage()));
  // Comparing path with target refuses a picture address that carries a query. The 8 below is the
  // length of "/images/".
  if (path.startsWith(QLatin1String("/images/")) && path == target) {
    const QString pic = path.mid(8);
    if (!IsKnownPicture(pic)) return notFound();
    Answer a;
    a.contentType = "image/gif";
    a.body = BuildGif(pic);
    return a;
  }
  thread_local const QRegularExpression yoho(QStringLiteral("^/cww/docs/yoho/s([1-9][0-9]?)\\.html$"));
  thread_local const QRegularExpression week(QStringLiteral("^/cww/docs/week/([a-z]+)\\.html$"));
  if (const QRegularExpressionMatch m = yoho.match(target); m.hasMatch()) {
    // An area number without a catalogue row leaves the loop without a result and reaches the 404
    // at the end, as does an unknown region below.
    const int n = m.captured(1).toInt();
    for (const AreaRow &a : kAreas)
      if (a.areaNumber == n) return fit(HtmlAnswer(DailyWeatherPage(a, today)));
  }
  if (const QRegularExpressionMatch m = week.match(target); m.hasMatch()) {
    for (const WeatherRegion &r : kRegions)
      if (m.captured(1) == QLatin1String(r.code)) return fit(HtmlAnswer(WeeklyWeatherPage(r, today)));
  }
  return notFound();
}

// Decodes first, because lengths count characters and a cut at a byte position could split a
// two-byte character. A negative length is treated as 0.
QByteArray FitToLength(const QByteArray &sjisPage, int chars) {
  QString text = SjisToUnicode(sjisPage);
  const qsizetype target = std::max(0, chars);
  if (text.size() > target) return UnicodeToSjis(text.left(target));
  const QString pad = Padding(target - text.size());
  // The last </BODY> in either case is where the padding goes, so the page still ends with its
  // closing tags. Text without one is padded at the end.
  const qsizetype at = text.lastIndexOf(QLatin1String("</BODY>"), -1, Qt::CaseInsensitive);
  text.insert(at < 0 ? text.size() : at, pad);
  return UnicodeToSjis(text);
}

int SjisTextLength(const QByteArray &bytes) {
  int n = 0;
  for (qsizetype i = 0; i < bytes.size(); ++n) {
    // A lead byte takes the following byte with it: 82 A0 41 counts as two characters. A lead byte
    // at the very end counts as one, which keeps the index inside the array. The cast matters
    // because char may be signed.
    i += (IsSjisLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size()) ? 2 : 1;
  }
  return n;
}

// GIF89a, 16 x 16, four colours. The image data uses 3-bit codes with a clear code before
// every two pixels, so the code width never grows and no string table is needed.
QByteArray BuildGif(const QString &name) {
  // Seeded by the name alone, so a picture has the same bytes on every request, and different
  // names usually differ in colours and pattern.
  Rng rng(QStringLiteral("gif|") + name);
  QByteArray g("GIF89a");
  // GIF stores 16-bit numbers with the low byte first.
  auto u16 = [&](int v) {
    g.append(char(v & 0xff));
    g.append(char((v >> 8) & 0xff));
  };
  u16(16);
  u16(16);
  g.append(char(0xF1));  // global colour table of 4 entries, 8 bits per primary
  g.append('\0');        // background colour index
  g.append('\0');        // pixel aspect ratio
  // Four colours of three bytes each. The count must match the table size announced in the flags
  // above.
  for (int i = 0; i < 12; ++i) g.append(char(rng.below(256)));
  g.append(char(0x2C));
  u16(0);
  u16(0);
  u16(16);
  u16(16);
  g.append('\0');  // no local colour table, not interlaced
  // With a minimum size of 2, the values 0 to 3 are pixels, 4 is the clear code and 5 the end
  // code, and codes start at 3 bits.
  g.append(char(2));  // LZW minimum code size

  // sx and sy are divisors below and therefore start at 1.
  const int sx = rng.range(1, 4), sy = rng.range(1, 4), shift = rng.below(4);
  QByteArray data;
  uint32_t acc = 0;
  int bits = 0;
  // Packs codes from the low bit upwards. The codes 4, 1, 2 give 4 + 8 + 128 = 140, so the byte 8C
  // is written and one bit waits for the next code.
  auto put = [&](int code) {
    acc |= uint32_t(code) << bits;
    bits += 3;
    while (bits >= 8) {
      data.append(char(acc & 0xff));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (int i = 0; i < 256; i += 2) {
    put(4);  // clear
    for (int k = 0; k < 2; ++k) {
      const int x = (i + k) % 16, y = (i + k) / 16;
      // Blocks of sx by sy pixels step through the four colours diagonally. With sx 2, sy 3 and
      // shift 1, pixel (5, 4) gives 2 + 1 + 1 = 4, so colour 0.
      put((x / sx + y / sy + shift) % 4);
    }
  }
  put(5);  // end of information
  // Writes the bits left over. 128 pairs of three codes and the end code are 385 codes or 1155
  // bits: 144 full bytes and 3 bits.
  if (bits > 0) data.append(char(acc & 0xff));
  // The length is a single byte, so this form holds only up to 255 bytes. A larger picture would
  // need several sub-blocks.
  g.append(char(data.size()));  // fits one sub-block (145 bytes)
  g.append(data);
  // The empty sub-block ends the image data, and the byte after it ends the file.
  g.append('\0');
  g.append(char(0x3B));
  return g;
}

}  // namespace sample_site
