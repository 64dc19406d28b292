#pragma once
// The settings file iniTevimo.ini in the program folder, in the Windows private-profile
// format, text in Shift-JIS. Every read looks at the file as it stands: a read whose file has not
// changed since the last read (the same size, modification and change times, inode) takes the
// values parsed then, any other reads and parses the file again; every write writes the file.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Full path of the settings file, built anew at every call.
QString GetIniPath();

// What stands at the settings file's path: nothing (every read gives its default, the first
// write creates the file), a file that can be read, or something that cannot be used as the
// settings file: a folder, another kind of entry (a pipe, a socket, a device), or a file that
// cannot be read (no permission, a folder on the way that cannot be entered).
enum class IniFileState { Missing, Readable, Folder, NotAFile, Unreadable };
IniFileState GetIniFileState(const QString &path);
// What a program tells the user when it cannot use the settings file at path, the path
// included: "設定ファイルを読めません: <path>" and the like; empty for Missing and Readable.
QString IniFileProblem(IniFileState state, const QString &path);

// Leading decimal number of the value (optional minus sign and digits); 0 when the value
// does not begin with one; nDefault when the file, section or key is missing or the value is empty.
qint32 GetIniInt(const QString &section, const QString &key, qint32 nDefault);

// The value, cut after its first 255 Shift-JIS bytes; strDefault when the file, section or key is missing.
QString GetIniString(const QString &section, const QString &key, const QString &strDefault);

// Writes the value, creating file, section and key as needed. Line breaks in the value become
// blanks, and it ends at a NUL. 1 when written (or when the key already reads as the value: the
// file is then left untouched), 0 when the write failed or a name could not be read back from the
// file (empty, blanks at an end, a line break, ']' in a section name, '=' in a key name, a key
// name starting with '[' or ';'); a failed write leaves the file as it was.
qint32 PutIniString(const QString &section, const QString &key, const QString &value);

// Why a write of the settings file failed: the system's reason, and whether the disk (or the
// user's quota) was full.
struct IniWriteError {
  QString reason;
  bool diskFull = false;
};

// Writes several keys of one section as PutIniString writes each, in one write of the file: all of
// them or, on failure (told in *error when given), none; the file's other bytes stay as they are.
// A name that cannot be read back fails the whole write.
bool PutIniStrings(const QString &section, const std::vector<std::pair<QString, QString>> &keys,
                   IniWriteError *error = nullptr);

// The same operations on a file of one's own choosing.
namespace privateprofile {
qint32 ReadInt(const QString &path, const QString &section, const QString &key, qint32 nDefault);
QString ReadString(const QString &path, const QString &section, const QString &key, const QString &strDefault);
bool Write(const QString &path, const QString &section, const QString &key, const QString &value);
bool WriteKeys(const QString &path, const QString &section, const std::vector<std::pair<QString, QString>> &keys,
               IniWriteError *error = nullptr);

// The format itself, on the bytes of a file (names and values in Shift-JIS).
//
// The key's value as a read gives it, before the cut at 255 bytes: blanks at both ends dropped,
// then one pair of enclosing quotes, then everything from a NUL on. Nothing when the section or
// the key is missing.
std::optional<QByteArray> FindInText(QByteArrayView text, QByteArrayView section, QByteArrayView key);
// The text after a write of the value (see PutIniString): the text itself when the key already
// reads as the value, nothing when a name could not be read back.
std::optional<QByteArray> WriteInText(const QByteArray &text, QByteArrayView section, QByteArrayView key,
                                      QByteArrayView value);
}  // namespace privateprofile
