/*
 * Maps each named setting to a section, key and default, and passes every getter and setter on to
 * the settings file functions. Constant rows describe the fixed keys, while bookmark and favourite
 * keys are built from a prefix and a number that is range-checked first. The small Read and Write
 * overloads turn a row into a call of GetIniString, GetIniInt or PutIniString. Favourites are the
 * exception on the writing side: their keys are gathered into one list and handed over in a single
 * PutIniStrings call. Nothing is cached here, so no call order is required between getters and
 * setters.
 */
#include "settings.h"

#include "inifile.h"
#include "sites.h"

namespace settings {
namespace {

// The key table. A text default of nullptr reads as no text.
constexpr char kPast[] = "Past";
constexpr char kMain[] = "Main";
constexpr char kSet[] = "Set";
constexpr char kFavorite[] = "Favorite";

// Section and name are converted as Latin-1 and must stay within it; the fallback is converted as
// UTF-8 and may hold Japanese text.
struct TextKey {
  const char *section;
  const char *name;
  const char *fallback;
};
struct NumberKey {
  const char *section;
  const char *name;
  qint32 fallback;
};
// A switch of section "Past": its default, and whether the window takes any value but 0 as on
// (else only 1).
struct SwitchKey {
  const char *name;
  qint32 fallback;
  bool anyNonZeroIsOn;
};

// Section "Past", written by the settings dialog.
constexpr TextKey kStrken{kPast, "strken", nullptr};
constexpr TextKey kStrkurl{kPast, "strkurl", nullptr};
constexpr TextKey kStrturl{kPast, "strturl", nullptr};
constexpr NumberKey kIntken{kPast, "intken", 0};
constexpr TextKey kStrcatv{kPast, "strcatv", nullptr};
constexpr TextKey kStrcurl{kPast, "strcurl", nullptr};
constexpr NumberKey kIntcpage{kPast, "intcpage", 0};
// One key with two rows, because only the default depends on the reader. With maxday=7 in the file
// both rows give 7; without the key they give 15 and 5.
constexpr NumberKey kMaxdayOfWindow{kPast, "maxday", 15};
constexpr NumberKey kMaxdayOfDialog{kPast, "maxday", 5};
// The position is the switch's number less one, so the order must follow enum Switch: ImportCable
// is 2 and finds check2 at index 1.
constexpr SwitchKey kSwitches[kSwitchCount] = {
    {"check1", 1, false}, {"check2", 0, true},  {"check3", 1, false}, {"check4", 0, false}, {"check5", 0, false},
    {"check6", 0, true},  {"check7", 0, true},  {"check8", 0, false}, {"check9", 0, true},
};

// Section "Past", written by the main window at shutdown. The bookmark keys are these prefixes
// and the bookmark's number as one decimal digit.
constexpr NumberKey kIntvb{kPast, "intvb", 0};
constexpr TextKey kSavedir{kPast, "savedir", nullptr};
constexpr TextKey kLoaddir{kPast, "loaddir", nullptr};
constexpr TextKey kSavelzhdir{kPast, "savelzhdir", "c:\\"};
constexpr TextKey kLoadlzhdir{kPast, "loadlzhdir", nullptr};
constexpr NumberKey kWindowstate{kPast, "windowstate", 2};
constexpr char kBookmarkUrlPrefix[] = "scurl-";
constexpr char kBookmarkNamePrefix[] = "scname-";
constexpr int kBookmarkCount = 5;
constexpr char kLastBookmarkName[] = "最新";

// Sections "Main" (the window) and "Set" (the dialog).
constexpr NumberKey kLeftOfWindow{kMain, "left", 4000};
constexpr NumberKey kTopOfWindow{kMain, "top", 2200};
constexpr NumberKey kLeftOfDialog{kSet, "left", 4000};
constexpr NumberKey kTopOfDialog{kSet, "top", 2200};

// Section "Favorite": these prefixes and the favourite's number in decimal.
constexpr char kFavoriteQueryPrefix[] = "query-";
constexpr char kFavoriteRemindPrefix[] = "remind-";
constexpr char kFavoriteMinutesPrefix[] = "minutes-";

QString latin1(const char *text) { return QString::fromLatin1(text); }

// The fallback stands in for a missing key only. A key that is present with an empty value reads
// as empty text.
QString Read(const TextKey &key) {
  const QString fallback = key.fallback ? QString::fromUtf8(key.fallback) : QString();
  return GetIniString(latin1(key.section), latin1(key.name), fallback);
}
// Unlike text, an empty number value also gives the fallback, but text that does not begin with a
// number gives 0: maxday=abc reads as 0, not 15.
qint32 Read(const NumberKey &key) { return GetIniInt(latin1(key.section), latin1(key.name), key.fallback); }

// True also covers a key that already held the value, where the file is not touched.
bool Write(const char *section, const QString &name, const QString &value) {
  return PutIniString(latin1(section), name, value) != 0;
}
bool Write(const TextKey &key, const QString &value) { return Write(key.section, latin1(key.name), value); }
bool Write(const NumberKey &key, qint64 value) { return Write(key.section, latin1(key.name), QString::number(value)); }
// The text is not checked to be a number. An empty text makes the next read return the row's
// fallback.
bool Write(const NumberKey &key, const QString &text) { return Write(key.section, latin1(key.name), text); }

// There is no range check: s must be one of the enumerators, 1 to kSwitchCount, or the index
// leaves the table.
const SwitchKey &Row(Switch s) { return kSwitches[int(s) - 1]; }

// Bookmarks count from 0, whereas favourites below count from 1.
bool IsBookmark(int i) { return i >= 0 && i < kBookmarkCount; }
QString BookmarkKey(const char *prefix, int i) { return latin1(prefix) + QString::number(i); }

bool IsFavorite(int n) { return n >= 1 && n <= kFavoriteCount; }
QString FavoriteKey(const char *prefix, int n) { return latin1(prefix) + QString::number(n); }

}  // namespace

QString Strken() { return Read(kStrken); }
QString StrkenKeyName() { return latin1(kStrken.name); }
QString Strkurl() { return Read(kStrkurl); }
QString Strturl() { return Read(kStrturl); }
qint32 Intken() { return Read(kIntken); }
QString Strcatv() { return Read(kStrcatv); }
QString Strcurl() { return Read(kStrcurl); }
qint32 Intcpage() { return Read(kIntcpage); }
qint32 Maxday(Reader reader) { return Read(reader == Reader::Window ? kMaxdayOfWindow : kMaxdayOfDialog); }

bool SetStrken(const QString &value) { return Write(kStrken, value); }
bool SetStrkurl(const QString &value) { return Write(kStrkurl, value); }
bool SetStrturl(const QString &value) { return Write(kStrturl, value); }
bool SetIntken(qint64 value) { return Write(kIntken, value); }
bool SetStrcatv(const QString &value) { return Write(kStrcatv, value); }
bool SetStrcurl(const QString &value) { return Write(kStrcurl, value); }
bool SetIntcpage(const QString &text) { return Write(kIntcpage, text); }
// Either maxday row would do, since a write uses only the section and name and ignores the
// fallback.
bool SetMaxday(const QString &text) { return Write(kMaxdayOfWindow, text); }

// With a stored 2, ImportCable is on for the window and off for the dialog, while FromYesterday is
// off for both. With no key, the row's fallback goes through the same test, so FromYesterday is on
// for both.
bool IsOn(Switch s, Reader reader) {
  const SwitchKey &row = Row(s);
  const qint32 value = GetIniInt(latin1(kPast), latin1(row.name), row.fallback);
  return reader == Reader::Window && row.anyNonZeroIsOn ? value != 0 : value == 1;
}

bool SetSwitch(Switch s, bool on) {
  return Write(kPast, latin1(Row(s).name), on ? QStringLiteral("1") : QStringLiteral("0"));
}

qint32 Intvb() { return Read(kIntvb); }
QString Savedir() { return Read(kSavedir); }
QString Loaddir() { return Read(kLoaddir); }
QString Savelzhdir() { return Read(kSavelzhdir); }
QString Loadlzhdir() { return Read(kLoadlzhdir); }
qint32 Windowstate() { return Read(kWindowstate); }

// The last bookmark's default is worked out at each call, because MakerHomePage follows the
// environment. An address stored as empty stays empty and does not bring the default back.
QString BookmarkUrl(int i) {
  if (!IsBookmark(i)) return QString();
  return GetIniString(latin1(kPast), BookmarkKey(kBookmarkUrlPrefix, i),
                      i == kBookmarkCount - 1 ? MakerHomePage() : QString());
}

QString BookmarkName(int i) {
  if (!IsBookmark(i)) return QString();
  return GetIniString(latin1(kPast), BookmarkKey(kBookmarkNamePrefix, i),
                      i == kBookmarkCount - 1 ? QString::fromUtf8(kLastBookmarkName) : QString());
}

bool SetIntvb(qint64 value) { return Write(kIntvb, value); }
bool SetSavedir(const QString &value) { return Write(kSavedir, value); }
bool SetLoaddir(const QString &value) { return Write(kLoaddir, value); }
bool SetSavelzhdir(const QString &value) { return Write(kSavelzhdir, value); }
bool SetLoadlzhdir(const QString &value) { return Write(kLoadlzhdir, value); }
bool SetWindowstate(qint64 value) { return Write(kWindowstate, value); }

// The range test comes first, so an index outside 0 to 4 returns false before any key is built or
// written.
bool SetBookmarkUrl(int i, const QString &value) {
  return IsBookmark(i) && Write(kPast, BookmarkKey(kBookmarkUrlPrefix, i), value);
}

bool SetBookmarkName(int i, const QString &value) {
  return IsBookmark(i) && Write(kPast, BookmarkKey(kBookmarkNamePrefix, i), value);
}

// Both rows use the same key name; the choice of row selects the section as well as the default.
qint32 Left(Reader whose) { return Read(whose == Reader::Window ? kLeftOfWindow : kLeftOfDialog); }
qint32 Top(Reader whose) { return Read(whose == Reader::Window ? kTopOfWindow : kTopOfDialog); }
bool SetLeft(Reader whose, qint64 twips) {
  return Write(whose == Reader::Window ? kLeftOfWindow : kLeftOfDialog, twips);
}
bool SetTop(Reader whose, qint64 twips) { return Write(whose == Reader::Window ? kTopOfWindow : kTopOfDialog, twips); }

QString FavoriteQuery(int n) {
  if (!IsFavorite(n)) return QString();
  return GetIniString(latin1(kFavorite), FavoriteKey(kFavoriteQueryPrefix, n), QString());
}

// Only a stored 1 counts as on; any other number is off.
bool FavoriteRemind(int n) {
  return IsFavorite(n) && GetIniInt(latin1(kFavorite), FavoriteKey(kFavoriteRemindPrefix, n), 0) == 1;
}

qint32 FavoriteMinutes(int n) {
  if (!IsFavorite(n)) return kDefaultRemindMinutes;
  return GetIniInt(latin1(kFavorite), FavoriteKey(kFavoriteMinutesPrefix, n), kDefaultRemindMinutes);
}

bool SetFavorites(const std::vector<FavoriteKeys> &entries, IniWriteError *error) {
  // Too many entries are refused before anything is gathered, so the file keeps all its
  // favourites. The error is marked as not caused by a full disk.
  if (entries.size() > size_t(kFavoriteCount)) {
    if (error) *error = {QStringLiteral("more than %1 favourites").arg(kFavoriteCount), false};
    return false;
  }
  std::vector<std::pair<QString, QString>> keys;
  for (size_t k = 0; k < entries.size(); ++k) {
    // Entry 0 becomes favourite 1, so its keys are query-1, remind-1 and minutes-1.
    const int n = int(k) + 1;
    // A read drops outer blanks first and then one pair of quotes, so this added pair also
    // preserves blanks at the ends of the query. An empty query is written as two quotes and reads
    // back empty.
    keys.emplace_back(FavoriteKey(kFavoriteQueryPrefix, n), u'"' + entries[k].query + u'"');
    keys.emplace_back(FavoriteKey(kFavoriteRemindPrefix, n), entries[k].remind ? QStringLiteral("1") : QStringLiteral("0"));
    keys.emplace_back(FavoriteKey(kFavoriteMinutesPrefix, n), QString::number(entries[k].minutes));
  }
  // With 3 entries given and 5 stored, query-4 and query-5 are emptied, while their remind and
  // minutes values stay in the file. Numbers without a query are skipped, so that unused keys are
  // not created up to 100.
  for (int n = int(entries.size()) + 1; n <= kFavoriteCount; ++n)
    if (!FavoriteQuery(n).isEmpty()) keys.emplace_back(FavoriteKey(kFavoriteQueryPrefix, n), QString());
  return PutIniStrings(latin1(kFavorite), keys, error);
}

}  // namespace settings
