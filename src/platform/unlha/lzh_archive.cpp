#include "lzh_archive.h"

#include "lh5_encoder.h"

#include <array>
#include <bit>
#include <cstring>

namespace lzh {
namespace {

// Slice-by-8 tables: kCrcTables[0] is the byte-wise table of the reflected polynomial 0xA001;
// kCrcTables[k][b] is the CRC of byte b followed by k zero bytes, so that eight bytes are folded
// in with eight independent look-ups.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001u : r >> 1;
    t[0][i] = uint16_t(r);
  }
  for (size_t k = 1; k < t.size(); ++k)
    for (unsigned i = 0; i < 256; ++i) t[k][i] = uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

void PutU16(QByteArray &b, qsizetype at, unsigned v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void PutU32(QByteArray &b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// The casts to uint8_t matter because char may be signed: a stored 0x80 would otherwise widen to a
// negative number and spoil the upper bits.
unsigned U16(const QByteArray &b, qsizetype at) {
  return uint8_t(b[at]) | (unsigned(uint8_t(b[at + 1])) << 8);
}
quint32 U32(const QByteArray &b, qsizetype at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + i]);
  return v;
}

// Appends one extension: type byte, data, and the size field of the following extension.
void AppendExtension(QByteArray &h, char type, const QByteArray &data) {
  h.append(type);
  h.append(data);
  // Zero means that no extension follows. It stays so unless another extension is added and
  // overwrites it.
  h.append(2, '\0');
}

// A short read counts as failure, so after true the caller may index all `length` bytes.
bool ReadAt(QIODevice &dev, qint64 offset, qint64 length, QByteArray &out) {
  if (!dev.seek(offset)) return false;
  out = dev.read(length);
  return out.size() == length;
}

// Stored folders separate their parts with 0xFF: "a", 0xFF, "b" joined with "c.txt" gives
// "a/b/c.txt". Without a folder the name is returned alone, with no leading slash.
QByteArray JoinPath(QByteArray dir, const QByteArray &name) {
  dir.replace(char(0xFF), '/');
  if (!dir.isEmpty() && !dir.endsWith('/')) dir.append('/');
  return dir + name;
}

}  // namespace

uint16_t Crc16(const void *data, size_t size, uint16_t crc) {
  const auto *p = static_cast<const uint8_t *>(data);
  const auto &t = kCrcTables;
  for (; size >= 8; size -= 8, p += 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);  // the first byte lowest
    x ^= crc;
    crc = uint16_t(t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][(x >> 24) & 0xFF] ^
                   t[3][(x >> 32) & 0xFF] ^ t[2][(x >> 40) & 0xFF] ^ t[1][(x >> 48) & 0xFF] ^ t[0][x >> 56]);
  }
  for (; size > 0; --size, ++p) crc = uint16_t((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
  return crc;
}

// `method` must have at least five characters, because exactly five are copied into the header.
QByteArray MakeEntryWithMethod(const QByteArray &name, const QByteArray &content, quint32 unixTime,
                               const char *method) {
  if (name.isEmpty() || name.size() > kMaxNameBytes) return {};
  const bool compress = std::strcmp(method, "-lh5-") == 0;
  const QByteArray data =
      compress ? EncodeLh5(reinterpret_cast<const uint8_t *>(content.constData()), size_t(content.size()))
               : content;

  // 24 bytes of fixed fields plus the two-byte size of the first extension.
  QByteArray h(26, '\0');
  PutU16(h, 0, 0);  // total size, below
  std::memcpy(h.data() + 2, method, 5);
  PutU32(h, 7, quint32(data.size()));
  PutU32(h, 11, quint32(content.size()));
  PutU32(h, 15, unixTime);
  h[19] = char(0x20);  // archive attribute
  h[20] = char(2);     // header level
  PutU16(h, 21, Crc16(content.constData(), size_t(content.size())));
  h[23] = 'M';
  // Extensions: header CRC (0x00), file name (0x01) and, only when needed to keep the
  // header length's low byte non-zero, the modification time (0x54).
  qsizetype sizeField = 24;
  // Writes the size of the new extension into the field that ends the previous part, then
  // remembers the new trailing field. The size counts type byte, payload and that trailing field,
  // so the two-byte CRC payload gives 5.
  auto add = [&](char type, const QByteArray &payload) {
    PutU16(h, sizeField, unsigned(1 + payload.size() + 2));
    AppendExtension(h, type, payload);
    sizeField = h.size() - 2;
  };
  add('\x00', QByteArray(2, '\0'));
  // The first extension starts at 26 with its type byte, so its payload is at 27.
  const qsizetype crcAt = 27;
  add('\x01', name);
  // The header is 34 bytes plus the name here, so a 222-byte name gives 256, whose first stored
  // byte is 0 and would be read as the end mark. The seven extra bytes make it 263.
  if ((h.size() & 0xFF) == 0) {
    QByteArray t(4, '\0');
    PutU32(t, 0, unixTime);
    add('\x54', t);
  }
  PutU16(h, 0, unsigned(h.size()));
  // Must come last: the CRC covers the final size field and its own two bytes while they are still
  // zero.
  PutU16(h, crcAt, Crc16(h.constData(), size_t(h.size())));
  return h + data;
}

QByteArray MakeEntry(const QByteArray &name, const QByteArray &content, quint32 unixTime) {
  QByteArray packed = MakeEntryWithMethod(name, content, unixTime, "-lh5-");
  if (packed.isEmpty()) return {};
  // Offset 7 holds the packed size. On a tie the content is stored, which also covers empty
  // content.
  if (U32(packed, 7) < quint32(content.size())) return packed;
  return MakeEntryWithMethod(name, content, unixTime, "-lh0-");
}

namespace {

// What the walk reads of one entry's header.
struct Header {
  qint64 size = 0;  // the header's bytes (for level 1 without the extensions, which count as data)
  QByteArray name;
  QByteArray dir;
};

bool Fail(QString &error, const QString &why) {
  error = why;
  return false;
}
QString Damaged(qint64 off) { return QStringLiteral("書庫の見出しが壊れています (位置 %1)").arg(off); }
QString Truncated() { return QStringLiteral("書庫の末尾が欠けています"); }
QString BadExtension(qint64 off) { return QStringLiteral("書庫の拡張見出しが壊れています (位置 %1)").arg(off); }

// Levels 0 and 1: a header of up to 257 bytes with a byte checksum; level 1 is followed by
// extensions (2-byte size fields) that the data size counts.
bool ReadHeader01(QIODevice &dev, qint64 off, qint64 total, int level, qint64 dataSize, Header &out,
                  QString &error) {
  QByteArray h;
  if (!ReadAt(dev, off, 1, h)) return Fail(error, Truncated());
  out.size = qint64(uint8_t(h[0])) + 2;
  if (off + out.size > total || !ReadAt(dev, off, out.size, h)) return Fail(error, Truncated());
  if (out.size < 24) return Fail(error, Damaged(off));
  unsigned sum = 0;
  for (qsizetype i = 2; i < h.size(); ++i) sum += uint8_t(h[i]);
  const int nameLen = uint8_t(h[21]);
  if ((sum & 0xFF) != uint8_t(h[1]) || out.size < 24 + nameLen + (level == 1 ? 3 : 0))
    return Fail(error, Damaged(off));
  out.name = h.mid(22, nameLen);
  if (level == 0) return true;
  qint64 p = off + out.size;
  unsigned next = U16(h, out.size - 2);
  qint64 extTotal = 0;
  QByteArray ext;
  while (next != 0) {
    if (next < 3 || extTotal + next > dataSize || !ReadAt(dev, p, next, ext)) return Fail(error, BadExtension(off));
    if (ext[0] == '\x01') out.name = ext.mid(1, next - 3);
    if (ext[0] == '\x02') out.dir = ext.mid(1, next - 3);
    extTotal += next;
    p += next;
    next = U16(ext, next - 2);
  }
  return true;
}

// Levels 2 and 3: the whole header's size up front, extensions inside it (each ends with the size
// of the next: 2 bytes at level 2, 4 at level 3), and a CRC of the header in extension 0x00.
bool ReadHeader23(QIODevice &dev, qint64 off, qint64 total, int level, Header &out, QString &error) {
  constexpr qint64 kMaxLevel3Header = 1 << 20;  // liblhasa's limit too
  const int field = level == 2 ? 2 : 4;
  const qint64 base = level == 2 ? 26 : 32;
  QByteArray h;
  if (!ReadAt(dev, off, qMin<qint64>(base, total - off), h) || h.size() < base) return Fail(error, Truncated());
  if (level == 3 && U16(h, 0) != 4) return Fail(error, Damaged(off));  // the word size
  out.size = level == 2 ? qint64(U16(h, 0)) : qint64(U32(h, 24));
  if (out.size < base || (level == 3 && out.size > kMaxLevel3Header)) return Fail(error, Damaged(off));
  if (off + out.size > total || !ReadAt(dev, off, out.size, h)) return Fail(error, Truncated());
  const auto sizeAt = [&](qint64 at) { return field == 2 ? qint64(U16(h, at)) : qint64(U32(h, at)); };
  qint64 p = base;
  qint64 next = sizeAt(base - field);
  qint64 crcAt = -1;
  while (next != 0) {
    if (next < 1 + field || p + next > out.size) return Fail(error, BadExtension(off));
    const char type = h[p];
    if (type == '\x00' && next >= 3 + field) crcAt = p + 1;
    if (type == '\x01') out.name = h.mid(p + 1, next - 1 - field);
    if (type == '\x02') out.dir = h.mid(p + 1, next - 1 - field);
    const qint64 following = sizeAt(p + next - field);
    p += next;
    next = following;
  }
  if (crcAt >= 0) {
    QByteArray copy = h;
    PutU16(copy, crcAt, 0);
    if (Crc16(copy.constData(), size_t(copy.size())) != U16(h, crcAt))
      return Fail(error, QStringLiteral("書庫の見出しのCRCが合いません (位置 %1)").arg(off));
  }
  return true;
}

}  // namespace

bool ScanArchive(QIODevice &dev, QList<RawEntry> &entries, QString &error) {
  entries.clear();
  const qint64 total = dev.size();
  qint64 off = 0;
  QByteArray h;
  while (off < total) {
    if (!ReadAt(dev, off, 1, h)) break;
    if (h[0] == kEndMark) return true;
    if (!ReadAt(dev, off, qMin<qint64>(22, total - off), h) || h.size() < 22) return Fail(error, Truncated());
    RawEntry e;
    e.level = uint8_t(h[20]);
    e.method = h.mid(2, 5);
    if (h[2] != '-' || h[6] != '-') return Fail(error, Damaged(off));
    if (e.level > 3) return Fail(error, QStringLiteral("未対応の見出しレベル %1 です").arg(e.level));
    const qint64 dataSize = U32(h, 7);
    Header header;
    if (!(e.level <= 1 ? ReadHeader01(dev, off, total, e.level, dataSize, header, error)
                       : ReadHeader23(dev, off, total, e.level, header, error)))
      return false;
    e.offset = off;
    e.size = header.size + dataSize;
    if (off + e.size > total) return Fail(error, Truncated());
    e.path = JoinPath(header.dir, header.name);
    entries.append(e);
    off += e.size;
  }
  return true;
}

}  // namespace lzh
