#pragma once
// LZH archive layout: CRC-16, level-2 entry headers for writing, and a scanner that walks
// the entries of an existing archive (header levels 0 to 3) without decoding them.
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <cstdint>

namespace lzh {

// The byte that ends the entries of an archive. Alone it is an archive without entries.
constexpr char kEndMark = '\0';
inline QByteArray EmptyArchive() { return QByteArray(1, kEndMark); }

// CRC-16 as LZH archives use it (polynomial 0x8005 reflected, initial value 0).
uint16_t Crc16(const void *data, size_t size, uint16_t crc = 0);

// One complete level-2 entry (header followed by the data) for `content` stored under
// `name` (the archive's own bytes, Shift-JIS for non-ASCII). The data is -lh5- when that
// is shorter than the content, -lh0- otherwise. The header length never has a zero low
// byte, so no padding byte is ever needed. Names longer than kMaxNameBytes are refused
// (an empty result).
constexpr int kMaxNameBytes = 1024;
QByteArray MakeEntry(const QByteArray &name, const QByteArray &content, quint32 unixTime);

// Same, with the method forced (for tests): "-lh5-" compresses, any other method ("-lh0-", or
// "-lhd-" for a folder or link entry) stores the content as it is.
QByteArray MakeEntryWithMethod(const QByteArray &name, const QByteArray &content, quint32 unixTime,
                               const char *method);

struct RawEntry {
  QByteArray path;    // directory and name, '/' between them, as stored (not decoded)
  QByteArray method;  // e.g. "-lh5-"
  int level = 0;
  qint64 offset = 0;  // where the entry's header starts
  qint64 size = 0;    // header and data together
};

// Walks the entries of an archive from the device's start up to the end mark (a zero
// byte) or the end of the device. False with a reason when a header is damaged, of an
// unknown level, or an entry runs past the end.
bool ScanArchive(QIODevice &device, QList<RawEntry> &entries, QString &error);

}  // namespace lzh
