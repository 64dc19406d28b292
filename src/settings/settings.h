#pragma once
// The keys of the settings file, each with its section, name, type and default, and a getter and
// a setter for each. Every read and write of a setting goes through here, and nothing else names
// a key. No value is kept here: every getter reads the file as it stands (inifile.h parses it
// once per change) and every setter writes it, so a key read at the moment of use sees the last
// value written.
//
// Numbers come back as the file holds them (32 bits, as GetIniInt reads them); a reader that
// keeps a key in a 16-bit field narrows it there (ToInt16). Setters write decimal text or the
// text given, and answer whether it was written.
#include <QString>

#include <vector>

struct IniWriteError;

namespace settings {

// Who reads a key, where two readers pass different defaults or take a value differently: the
// main window (with the import, vokalter and the export, which read as it does) or the settings
// dialog. For "left" and "top" it also says whose position is meant: the window's (section
// "Main") or the dialog's (section "Set").
enum class Reader { Window, Dialog };

// --- Section "Past": the broadcast area, the cable station and the import options, as the
// settings dialog writes them.

QString Strken();   // the area's name, "東京"; empty until the program is set up
QString StrkenKeyName();  // the name of its key, for a message that asks the user to set it
QString Strkurl();  // the area's listing code
QString Strturl();  // the area's weather region
qint32 Intken();    // the area number, 0
QString Strcatv();  // the cable station's name
QString Strcurl();  // the station's code
qint32 Intcpage();  // the station's number of listing pages, 0
// Days after today that an import covers: 15 for the window, 5 for the dialog.
qint32 Maxday(Reader reader);

bool SetStrken(const QString &value);
bool SetStrkurl(const QString &value);
bool SetStrturl(const QString &value);
bool SetIntken(qint64 value);
bool SetStrcatv(const QString &value);
bool SetStrcurl(const QString &value);
// The dialog writes these two as the text of their boxes stands.
bool SetIntcpage(const QString &text);
bool SetMaxday(const QString &text);

// The switches, numbered as their keys check1 to check9 (and as the dialog's check boxes).
enum class Switch {
  FromYesterday = 1,  // on by default: an import starts with yesterday, not ten days back
  ImportCable,        // the cable station's pages are imported and their buttons shown
  SkipStored,         // on by default: a date whose page is stored is not fetched again
  StartupEntry,       // the dialog's hidden start-up box
  CleanupAtStartup,   // pages dated before yesterday are deleted at startup
  Archives,           // export and import to media pass through LZH archives
  ImportBs,           // BS digital pages are imported and their button shown
  TerrestrialIepg,    // terrestrial pages are fetched in their iEPG form
  ImportTerrestrial,  // terrestrial pages are imported and their button shown
};
inline constexpr int kSwitchCount = 9;

// Whether a switch is on. The window takes any value but 0 as on for ImportCable, Archives,
// ImportBs and ImportTerrestrial, and only 1 for the others; the dialog shows a box checked for
// 1 only, whatever the switch.
bool IsOn(Switch s, Reader reader);
// Writes 1 for on, 0 for off.
bool SetSwitch(Switch s, bool on);

// --- Section "Past": what the main window keeps from one run to the next.

qint32 Intvb();        // the media on display, 0 for none
QString Savedir();     // the folders last chosen for the export and import by folder copy
QString Loaddir();
QString Savelzhdir();  // and as archives; "c:\" for the export until one is chosen
QString Loadlzhdir();
qint32 Windowstate();  // 0 normal, 1 minimised, 2 maximised (the default)
// The five bookmarks (0 to 4), address and name: empty for 0 to 3; bookmark 4 is the maker's
// home page, named "最新", until the user registers another. Any other index reads empty and
// writes nothing.
QString BookmarkUrl(int i);
QString BookmarkName(int i);

bool SetIntvb(qint64 value);
bool SetSavedir(const QString &value);
bool SetLoaddir(const QString &value);
bool SetSavelzhdir(const QString &value);
bool SetLoadlzhdir(const QString &value);
bool SetWindowstate(qint64 value);
bool SetBookmarkUrl(int i, const QString &value);
bool SetBookmarkName(int i, const QString &value);

// --- Sections "Main" and "Set": the left and top edges, in twips, of the main window
// (Reader::Window) or the settings dialog (Reader::Dialog); 4000 and 2200.

qint32 Left(Reader whose);
qint32 Top(Reader whose);
bool SetLeft(Reader whose, qint64 twips);
bool SetTop(Reader whose, qint64 twips);

// --- Section "Favorite": the saved searches (お気に入り), numbered 1 to kFavoriteCount. Favourite
// n is the query as the find bar takes it (key query-<n>, empty for none), whether it reminds
// (remind-<n>, 0 or 1, default 0) and how many minutes before a programme's start (minutes-<n>,
// default 5). The query is written in double quotes, which a read takes off, so that a query
// that is one quoted phrase keeps its quotes.

inline constexpr int kFavoriteCount = 100;
inline constexpr qint32 kDefaultRemindMinutes = 5;

// Empty, off and the default for a number outside 1 to kFavoriteCount.
QString FavoriteQuery(int n);
bool FavoriteRemind(int n);
qint32 FavoriteMinutes(int n);

struct FavoriteKeys {
  QString query;
  bool remind = false;
  qint64 minutes = kDefaultRemindMinutes;
};
// Writes favourites 1 to entries.size() (at most kFavoriteCount) as given and empties the
// queries of the numbers after them that hold one, all in one write of the file: either every
// key is written or none (the reason in *error when given).
bool SetFavorites(const std::vector<FavoriteKeys> &entries, IniWriteError *error = nullptr);

}  // namespace settings
