#include "unlha.h"

#include "atomic_file.h"
#include "lzh_archive.h"
#include "sjis.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <lhasa.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool IsAscii(const QByteArray &b) {
  for (char c : b)
    if (uint8_t(c) >= 0x80) return false;
  return true;
}

// The archive's bytes for a file name: ASCII as is, anything else as Shift-JIS. Nothing
// when the name has characters that Shift-JIS cannot hold.
std::optional<QByteArray> ArchiveName(const QString &name) {
  const QByteArray ascii = name.toLatin1();
  if (IsAscii(ascii) && QString::fromLatin1(ascii) == name) return ascii;
  const QByteArray sjis = UnicodeToSjis(name);
  if (SjisToUnicode(sjis) != name) return std::nullopt;
  return sjis;
}

// A stored name as text: Shift-JIS, unless it only reads as UTF-8.
QString DecodeName(const QByteArray &bytes) {
  if (IsAscii(bytes)) return QString::fromLatin1(bytes);
  const QString sjis = SjisToUnicode(bytes);
  if (!sjis.contains(QChar(0xFFFD))) return sjis;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(bytes);
  if (!utf8.hasError()) return text;
  return sjis;
}

QString LastComponent(const QString &path) {
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return cut < 0 ? path : path.mid(cut + 1);
}

bool HasWildcard(const QString &s) { return s.contains(u'*') || s.contains(u'?'); }

QString AddDefaultExtension(const QString &archive) {
  const QString name = LastComponent(archive);
  if (name.lastIndexOf(u'.') > 0) return archive;
  return archive + QStringLiteral(".lzh");
}

// ---- a ---------------------------------------------------------------------------------

struct NewFile {
  QString path;
  QByteArray name;
  QByteArray entry;  // header and data
  bool placed = false;
};

QList<QFileInfo> MatchingFiles(const QString &pattern) {
  QFileInfo info(pattern);
  QString folder;
  QString filter;
  if (pattern.endsWith(u'/') || (info.isDir() && !HasWildcard(info.fileName()))) {
    folder = pattern;
    filter = QStringLiteral("*");
  } else {
    folder = info.path();
    filter = info.fileName();
  }
  QList<QFileInfo> result;
  if (!HasWildcard(filter)) {
    const QFileInfo one(QDir(folder).filePath(filter));
    if (one.isFile() && !one.isSymLink()) result.append(one);
    return result;
  }
  const QDir dir(folder);
  for (const QFileInfo &fi : dir.entryInfoList({filter}, QDir::Files | QDir::NoSymLinks, QDir::Name))
    result.append(fi);
  return result;
}

bool CopyRange(QFile &from, qint64 offset, qint64 size, AtomicFile &to) {
  if (!from.seek(offset)) return false;
  QByteArray chunk;
  while (size > 0) {
    chunk = from.read(qMin<qint64>(size, 1 << 20));
    if (chunk.isEmpty()) return false;
    if (!to.write(chunk)) return false;
    size -= chunk.size();
  }
  return true;
}

void AddFiles(const QStringList &args, QStringList &problems) {
  const QString archivePath = AddDefaultExtension(args[1]);
  if (LastComponent(args[1]).isEmpty()) {
    problems << QStringLiteral("書庫名がありません: %1").arg(args[1]);
    return;
  }

  // A symbolic link at the archive's name is neither read nor written through: the new archive
  // replaces the link, as any other file is replaced.
  const QFileInfo oldInfo(archivePath);
  const bool oldArchive = !oldInfo.isSymLink() && oldInfo.exists();

  std::vector<NewFile> files;
  std::map<QByteArray, size_t> byName;
  const QString self = oldArchive ? oldInfo.canonicalFilePath() : QString();
  for (qsizetype i = 2; i < args.size(); ++i) {
    for (const QFileInfo &fi : MatchingFiles(args[i])) {
      if (!self.isEmpty() && fi.canonicalFilePath() == self) continue;  // never the archive itself
      if (fi.size() > qint64(0xFFFFFFFFu)) {
        problems << QStringLiteral("大きすぎるため飛ばしました: %1").arg(fi.filePath());
        continue;
      }
      const std::optional<QByteArray> name = ArchiveName(fi.fileName());
      if (!name) {
        problems << QStringLiteral("Shift-JISで表せない名前のため飛ばしました: %1").arg(fi.fileName());
        continue;
      }
      if (byName.count(*name)) continue;
      byName[*name] = files.size();
      files.push_back({fi.filePath(), *name, {}, false});
    }
  }
  if (files.empty()) {
    if (problems.isEmpty())
      problems << QStringLiteral("対象ファイルがありません: %1").arg(args.mid(2).join(u' '));
    return;
  }

  // The old archive, walked entry by entry; its entries are copied unchanged.
  QFile old(archivePath);
  QList<lzh::RawEntry> oldEntries;
  if (oldArchive) {
    if (!oldInfo.isFile() || !old.open(QIODevice::ReadOnly)) {
      problems << QStringLiteral("書庫を読めません: %1").arg(archivePath);
      return;
    }
    QString error;
    if (!lzh::ScanArchive(old, oldEntries, error)) {
      problems << QStringLiteral("書庫が壊れているため更新しません: %1 (%2)").arg(archivePath, error);
      return;
    }
  }

  // Read one after the other, compress side by side: the entries are independent.
  std::vector<QByteArray> contents(files.size());
  std::vector<quint32> times(files.size(), 0);
  std::vector<char> readable(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    QFile in(files[i].path);
    if (!in.open(QIODevice::ReadOnly)) {
      problems << QStringLiteral("ファイルを読めません: %1").arg(files[i].path);
      continue;
    }
    contents[i] = in.readAll();
    if (in.error() != QFileDevice::NoError || contents[i].size() != in.size()) {
      problems << QStringLiteral("ファイルを読めません: %1").arg(files[i].path);
      contents[i].clear();
      continue;
    }
    times[i] = quint32(qMax<qint64>(0, QFileInfo(in).lastModified().toSecsSinceEpoch()));
    readable[i] = 1;
  }
  std::atomic<size_t> next{0};
  auto pack = [&] {
    for (size_t i; (i = next++) < files.size();) {
      if (readable[i]) files[i].entry = lzh::MakeEntry(files[i].name, contents[i], times[i]);
      contents[i] = QByteArray();
    }
  };
  const size_t workers = std::min<size_t>(files.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::vector<std::thread> pool;
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(pack);
  pack();
  for (std::thread &t : pool) t.join();
  int packed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!readable[i]) continue;
    if (files[i].entry.isEmpty()) problems << QStringLiteral("名前が長すぎます: %1").arg(files[i].path);
    else ++packed;
  }
  if (packed == 0) return;

  AtomicFile out(archivePath);
  bool ok = out.open();
  for (const lzh::RawEntry &e : oldEntries) {
    if (!ok) break;
    const auto hit = byName.find(e.path);
    if (hit == byName.end()) {
      ok = CopyRange(old, e.offset, e.size, out);
      continue;
    }
    NewFile &f = files[hit->second];
    if (f.placed) continue;  // a second old entry of that name: dropped
    if (f.entry.isEmpty()) {
      ok = CopyRange(old, e.offset, e.size, out);  // could not be read: keep the old one
      continue;
    }
    ok = out.write(f.entry);
    f.placed = true;
  }
  for (NewFile &f : files) {
    if (!ok) break;
    if (f.placed || f.entry.isEmpty()) continue;
    ok = out.write(f.entry);
    f.placed = true;
  }
  if (ok) ok = out.write(QByteArrayView(&lzh::kEndMark, 1));
  if (!ok || !out.commit()) {
    QString reason = QStringLiteral("書庫を書き込めません: %1").arg(archivePath);
    if (!out.errorString().isEmpty()) reason += QStringLiteral(" (%1)").arg(out.errorString());
    problems << reason;
  }
}

// ---- e ---------------------------------------------------------------------------------

int ReadStream(void *handle, void *buf, size_t len) {
  const qint64 got = static_cast<QFile *>(handle)->read(static_cast<char *>(buf), qint64(len));
  return got < 0 ? -1 : int(got);
}
int SkipStream(void *handle, size_t bytes) {
  auto *f = static_cast<QFile *>(handle);
  const qint64 to = f->pos() + qint64(bytes);
  return to <= f->size() && f->seek(to) ? 1 : 0;
}
void CloseStream(void *) {}
const LHAInputStreamType kStreamType = {ReadStream, SkipStream, CloseStream};

struct ReaderDeleter {
  void operator()(LHAReader *r) const { lha_reader_free(r); }
};
struct StreamDeleter {
  void operator()(LHAInputStream *s) const { lha_input_stream_free(s); }
};

// Unpacks the entry that the reader stands at into `dir` as `name`. The bytes go to a hidden
// temporary file (AtomicFile) that becomes the file only once its length and CRC matched and
// every byte reached the disk; a symbolic link of that name is replaced, never followed.
void ExtractEntry(LHAReader *reader, const LHAFileHeader *header, const QString &dir,
                  const QString &name, QStringList &problems) {
  const QString target = QDir(dir).filePath(name);
  AtomicFile out(target);
  const auto notWritten = [&] {
    problems << QStringLiteral("書き込めません: %1 (%2)").arg(target, out.errorString());
  };
  if (!out.open()) return notWritten();
  static thread_local std::vector<char> buffer(1 << 16);
  uint16_t crc = 0;
  qint64 total = 0;
  for (;;) {
    const size_t got = lha_reader_read(reader, buffer.data(), buffer.size());
    if (got == 0) break;
    crc = lzh::Crc16(buffer.data(), got, crc);
    total += qint64(got);
    if (!out.write(QByteArrayView(buffer.data(), qsizetype(got)))) return notWritten();
  }
  if (total != qint64(header->length)) {
    problems << QStringLiteral("データが欠けています: %1").arg(name);
    return;
  }
  if (crc != header->crc) {
    problems << QStringLiteral("CRCが合いません: %1").arg(name);
    return;
  }
  if (header->timestamp != 0) out.setModificationTime(qint64(header->timestamp));
  if (!out.commit()) notWritten();
}

// The entry of the header walk that liblhasa's header belongs to: the one that starts where the
// header was read (the stream stands right behind it) and agrees in method and size. -1 when
// there is none.
qsizetype WalkedEntry(const QList<lzh::RawEntry> &layout, qint64 headerOffset, const LHAFileHeader *header) {
  const auto at = std::lower_bound(layout.begin(), layout.end(), headerOffset,
                                   [](const lzh::RawEntry &e, qint64 offset) { return e.offset < offset; });
  if (at == layout.end() || at->offset != headerOffset) return -1;
  if (at->method != QByteArray(header->compress_method, 5)) return -1;
  if (at->size != qint64(header->raw_data_len + header->compressed_length)) return -1;
  return at - layout.begin();
}

// An archive without entries is the end mark alone; a file that is empty, or holds anything
// else before or after it, is no archive.
bool IsEmptyArchive(QFile &archive) {
  if (archive.size() != 1 || !archive.seek(0)) return false;
  return archive.read(1) == lzh::EmptyArchive();
}

void ExtractFiles(const QStringList &args, QStringList &problems) {
  QString archivePath = args[1];
  if (!QFileInfo(archivePath).isFile() && QFileInfo(AddDefaultExtension(archivePath)).isFile())
    archivePath = AddDefaultExtension(archivePath);
  QFile archive(archivePath);
  if (!QFileInfo(archivePath).isFile() || !archive.open(QIODevice::ReadOnly)) {
    problems << QStringLiteral("書庫がありません: %1").arg(archivePath);
    return;
  }
  QList<lzh::RawEntry> layout;
  QString layoutError;
  const bool layoutOk = lzh::ScanArchive(archive, layout, layoutError);
  if (layoutOk && layout.isEmpty() && !IsEmptyArchive(archive)) {
    problems << QStringLiteral("書庫ではありません: %1").arg(archivePath);
    return;
  }
  const qint64 walkEnd = layout.isEmpty() ? 0 : layout.last().offset + layout.last().size;

  const QString dir = args[2];
  if (!QDir().mkpath(dir)) {
    problems << QStringLiteral("展開先のフォルダを作れません: %1").arg(dir);
    return;
  }

  // liblhasa stops quietly at the first header it cannot read, however sound the entries after
  // it are. Every header it gives is matched with the walk; where it stopped short of the walk's
  // end, the entry it stopped at is reported and reading starts again at the next one, so that
  // no entry of the walk is left out unnoticed.
  qsizetype next = 0;  // the first entry of the walk not yet unpacked, passed over or reported
  const auto notRead = [&](qsizetype k) {
    problems << QStringLiteral("読めない項目を飛ばしました: \"%1\"").arg(DecodeName(layout[k].path));
  };
  for (qint64 start = 0;;) {
    if (!archive.seek(start)) {
      problems << QStringLiteral("書庫を読めません: %1").arg(archivePath);
      return;
    }
    std::unique_ptr<LHAInputStream, StreamDeleter> stream(lha_input_stream_new(&kStreamType, &archive));
    if (!stream) {
      problems << QStringLiteral("書庫を読めません: %1").arg(archivePath);
      return;
    }
    std::unique_ptr<LHAReader, ReaderDeleter> reader(lha_reader_new(stream.get()));
    lha_reader_set_dir_policy(reader.get(), LHA_READER_DIR_PLAIN);
    while (const LHAFileHeader *header = lha_reader_next_file(reader.get())) {
      const qint64 offset = archive.pos() - qint64(header->raw_data_len);
      const qsizetype k = WalkedEntry(layout, offset, header);
      // Names come from the archive's own bytes (the walk): liblhasa rewrites separators
      // inside a name to '_', which would hide the last component.
      QByteArray stored;
      if (k >= next) {
        while (next < k) notRead(next++);
        next = k + 1;
        stored = layout[k].path;
      } else if (!layoutOk && offset >= walkEnd) {
        // Past the damage that ended the walk: unpacked as liblhasa reads it; the damage itself
        // is reported below.
        stored = QByteArray(header->path ? header->path : "") + QByteArray(header->filename ? header->filename : "");
      } else {
        problems << QStringLiteral("書庫の見出しと合わない項目を飛ばしました (位置 %1)").arg(offset);
        continue;
      }
      if (std::strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) == 0) continue;
      const QString name = LastComponent(DecodeName(stored));
      if (name.isEmpty() || name == u"." || name == u"..") {
        problems << QStringLiteral("不正な名前の項目を飛ばしました: \"%1\"").arg(DecodeName(stored));
        continue;
      }
      ExtractEntry(reader.get(), header, dir, name, problems);
    }
    if (next >= layout.size()) break;
    notRead(next++);
    if (next >= layout.size()) break;
    start = layout[next].offset;
  }
  if (!layoutOk) problems << QStringLiteral("%1: %2").arg(archivePath, layoutError);
}

}  // namespace

QStringList SplitUnlhaCommandLine(const QString &commandLine) {
  QStringList tokens;
  QString current;
  bool inToken = false;
  bool quoted = false;
  for (const QChar c : commandLine) {
    if (c == u'"') {
      quoted = !quoted;
      inToken = true;
    } else if (!quoted && IsBlank(c)) {
      if (inToken) tokens << current;
      current.clear();
      inToken = false;
    } else {
      current += c;
      inToken = true;
    }
  }
  if (inToken) tokens << current;
  return tokens;
}

QString JoinUnlhaCommandLine(const QStringList &arguments) {
  QStringList parts;
  for (const QString &a : arguments) {
    bool blank = a.isEmpty();
    for (const QChar c : a) blank = blank || IsBlank(c);
    parts << (blank ? u'"' + a + u'"' : a);
  }
  return parts.join(u' ');
}

int Unlha(void *ownerWindow, const QString &commandLine, QString &output, int outputSize) {
  Q_UNUSED(ownerWindow);
  output.clear();
  const QStringList args = SplitUnlhaCommandLine(commandLine);
  QStringList problems;
  const QString command = args.isEmpty() ? QString() : args[0].toLower();
  if (args.isEmpty()) {
    problems << QStringLiteral("コマンドがありません");
  } else if (command != u"a" && command != u"e") {
    problems << QStringLiteral("未対応のコマンドです: %1").arg(args[0]);
  } else if (args.size() < 2 || args[1].isEmpty()) {
    problems << QStringLiteral("書庫名がありません");
  } else if (command == u"a") {
    if (args.size() < 3) problems << QStringLiteral("追加するファイルの指定がありません");
    else AddFiles(args, problems);
  } else {
    if (args.size() < 3 || args[2].isEmpty()) problems << QStringLiteral("展開先のフォルダの指定がありません");
    else if (args.size() > 3) problems << QStringLiteral("余分な指定があります: %1").arg(args.mid(3).join(u' '));
    else ExtractFiles(args, problems);
  }
  if (problems.isEmpty()) return 0;
  output = problems.join(u'\n').left(qMax(0, outputSize - 1));
  return 1;
}
