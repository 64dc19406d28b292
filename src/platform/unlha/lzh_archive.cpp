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
  h.append(2, '\0');
}

bool ReadAt(QIODevice &dev, qint64 offset, qint64 length, QByteArray &out) {
  if (!dev.seek(offset)) return false;
  out = dev.read(length);
  return out.size() == length;
}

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

QByteArray MakeEntryWithMethod(const QByteArray &name, const QByteArray &content, quint32 unixTime,
                               const char *method) {
  if (name.isEmpty() || name.size() > kMaxNameBytes) return {};
  const bool compress = std::strcmp(method, "-lh5-") == 0;
  const QByteArray data =
      compress ? EncodeLh5(reinterpret_cast<const uint8_t *>(content.constData()), size_t(content.size()))
               : content;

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
  auto add = [&](char type, const QByteArray &payload) {
    PutU16(h, sizeField, unsigned(1 + payload.size() + 2));
    AppendExtension(h, type, payload);
    sizeField = h.size() - 2;
  };
  add('\x00', QByteArray(2, '\0'));
  const qsizetype crcAt = 27;
  add('\x01', name);
  if ((h.size() & 0xFF) == 0) {
    QByteArray t(4, '\0');
    PutU32(t, 0, unixTime);
    add('\x54', t);
  }
  PutU16(h, 0, unsigned(h.size()));
  PutU16(h, crcAt, Crc16(h.constData(), size_t(h.size())));
  return h + data;
}

QByteArray MakeEntry(const QByteArray &name, const QByteArray &content, quint32 unixTime) {
  QByteArray packed = MakeEntryWithMethod(name, content, unixTime, "-lh5-");
  if (packed.isEmpty()) return {};
  if (U32(packed, 7) < quint32(content.size())) return packed;
  return MakeEntryWithMethod(name, content, unixTime, "-lh0-");
}

bool ScanArchive(QIODevice &dev, QList<RawEntry> &entries, QString &error) {
  entries.clear();
  const qint64 total = dev.size();
  qint64 off = 0;
  QByteArray h;
  while (off < total) {
    QByteArray first;
    if (!ReadAt(dev, off, 1, first)) break;
    if (first[0] == '\0') return true;  // end mark
    if (!ReadAt(dev, off, qMin<qint64>(26, total - off), h) || h.size() < 24) {
      error = QStringLiteral("書庫の末尾が欠けています");
      return false;
    }
    RawEntry e;
    e.level = uint8_t(h[20]);
    e.method = h.mid(2, 5);
    if (h[2] != '-' || h[6] != '-') {
      error = QStringLiteral("書庫の見出しが壊れています (位置 %1)").arg(off);
      return false;
    }
    qint64 headerSize = 0;
    qint64 dataSize = U32(h, 7);
    QByteArray name, dir;
    if (e.level == 0 || e.level == 1) {
      headerSize = qint64(uint8_t(h[0])) + 2;
      if (off + headerSize > total || !ReadAt(dev, off, headerSize, h)) {
        error = QStringLiteral("書庫の末尾が欠けています");
        return false;
      }
      if (headerSize < 24) {
        error = QStringLiteral("書庫の見出しが壊れています (位置 %1)").arg(off);
        return false;
      }
      unsigned sum = 0;
      for (qsizetype i = 2; i < h.size(); ++i) sum += uint8_t(h[i]);
      const int nameLen = uint8_t(h[21]);
      const qint64 minimum = 24 + nameLen + (e.level == 1 ? 3 : 0);
      if ((sum & 0xFF) != uint8_t(h[1]) || headerSize < minimum) {
        error = QStringLiteral("書庫の見出しが壊れています (位置 %1)").arg(off);
        return false;
      }
      name = h.mid(22, nameLen);
      if (e.level == 1) {
        // Extensions follow the base header; the data size counts them too.
        qint64 p = off + headerSize;
        unsigned next = U16(h, headerSize - 2);
        qint64 extTotal = 0;
        QByteArray ext;
        while (next != 0) {
          if (next < 3 || extTotal + next > dataSize || !ReadAt(dev, p, next, ext)) {
            error = QStringLiteral("書庫の拡張見出しが壊れています (位置 %1)").arg(off);
            return false;
          }
          if (ext[0] == '\x01') name = ext.mid(1, next - 3);
          if (ext[0] == '\x02') dir = ext.mid(1, next - 3);
          extTotal += next;
          p += next;
          next = U16(ext, next - 2);
        }
      }
    } else if (e.level == 2) {
      headerSize = U16(h, 0);
      if (headerSize < 26 || off + headerSize > total || !ReadAt(dev, off, headerSize, h)) {
        error = headerSize < 26 ? QStringLiteral("書庫の見出しが壊れています (位置 %1)").arg(off)
                                : QStringLiteral("書庫の末尾が欠けています");
        return false;
      }
      qint64 p = 26;
      unsigned next = U16(h, 24);
      qint64 crcAt = -1;
      while (next != 0) {
        if (next < 3 || p + next > headerSize) {
          error = QStringLiteral("書庫の拡張見出しが壊れています (位置 %1)").arg(off);
          return false;
        }
        const char type = h[p];
        if (type == '\x00' && next >= 5) crcAt = p + 1;
        if (type == '\x01') name = h.mid(p + 1, next - 3);
        if (type == '\x02') dir = h.mid(p + 1, next - 3);
        const unsigned following = U16(h, p + next - 2);
        p += next;
        next = following;
      }
      if (crcAt >= 0) {
        QByteArray copy = h;
        PutU16(copy, crcAt, 0);
        if (Crc16(copy.constData(), size_t(copy.size())) != U16(h, crcAt)) {
          error = QStringLiteral("書庫の見出しのCRCが合いません (位置 %1)").arg(off);
          return false;
        }
      }
    } else {
      error = QStringLiteral("未対応の見出しレベル %1 です").arg(e.level);
      return false;
    }
    e.offset = off;
    e.size = headerSize + dataSize;
    if (off + e.size > total) {
      error = QStringLiteral("書庫の末尾が欠けています");
      return false;
    }
    e.path = JoinPath(dir, name);
    entries.append(e);
    off += e.size;
  }
  return true;
}

}  // namespace lzh
