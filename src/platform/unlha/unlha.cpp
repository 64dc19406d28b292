#include "unlha.h"

#include "atomic_file.h"
#include "lzh_archive.h"
#include "sjis.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QThread>

#include <lhasa.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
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

// A file that "a" adds, from its match to its entry in the new archive.
struct NewFile {
  QString path;
  QByteArray name;      // the entry's name, the archive's own bytes
  QByteArray content;   // the file's bytes, until they are compressed
  quint32 time = 0;     // modification time, seconds since the epoch
  bool readable = false;
  QByteArray entry;     // header and data; empty when the file could not be read or packed
  bool placed = false;  // written to the new archive
};

// The files to add, in the order they were matched, and where each name stands among them.
struct NewFiles {
  std::vector<NewFile> files;
  std::map<QByteArray, size_t> byName;
};

// The plain files that one pattern names, in name order: no folders, links or hidden files.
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

// Matches the patterns: every file once by its name in the archive, never the archive itself
// (`self`: its canonical path, empty when there is no archive yet). A file too large for the
// headers or with a name that Shift-JIS cannot hold is reported and left out.
NewFiles MatchPatterns(const QStringList &patterns, const QString &self, QStringList &problems) {
  NewFiles matched;
  for (const QString &pattern : patterns) {
    for (const QFileInfo &fi : MatchingFiles(pattern)) {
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
      if (matched.byName.count(*name)) continue;
      matched.byName[*name] = matched.files.size();
      matched.files.push_back({fi.filePath(), *name});
    }
  }
  return matched;
}

// Walks the old archive entry by entry, so that its entries can be copied unchanged. False
// (reported) when it cannot be read or is damaged: it is then left as it is.
bool ScanOldArchive(QFile &old, const QFileInfo &info, QList<lzh::RawEntry> &entries, QStringList &problems) {
  if (!info.isFile() || !old.open(QIODevice::ReadOnly)) {
    problems << QStringLiteral("書庫を読めません: %1").arg(old.fileName());
    return false;
  }
  QString error;
  if (!lzh::ScanArchive(old, entries, error)) {
    problems << QStringLiteral("書庫が壊れているため更新しません: %1 (%2)").arg(old.fileName(), error);
    return false;
  }
  return true;
}

// Reads the files one after the other; one that cannot be read whole is reported.
void ReadFiles(std::vector<NewFile> &files, QStringList &problems) {
  for (NewFile &f : files) {
    QFile in(f.path);
    if (!in.open(QIODevice::ReadOnly)) {
      problems << QStringLiteral("ファイルを読めません: %1").arg(f.path);
      continue;
    }
    f.content = in.readAll();
    if (in.error() != QFileDevice::NoError || f.content.size() != in.size()) {
      problems << QStringLiteral("ファイルを読めません: %1").arg(f.path);
      f.content.clear();
      continue;
    }
    f.time = quint32(qMax<qint64>(0, QFileInfo(in).lastModified().toSecsSinceEpoch()));
    f.readable = true;
  }
}

// Makes the entries of the files that were read, side by side on up to 8 threads (the entries
// are independent), and drops each content once it is packed. Returns how many were packed; a
// name too long for a header is reported.
int CompressFiles(std::vector<NewFile> &files, QStringList &problems) {
  std::atomic<size_t> next{0};
  auto pack = [&] {
    for (size_t i; (i = next++) < files.size();) {
      NewFile &f = files[i];
      if (f.readable) f.entry = lzh::MakeEntry(f.name, f.content, f.time);
      f.content = QByteArray();
    }
  };
  // As many threads as the processors the process may run on (its CPU affinity), up to eight.
  const size_t workers = std::min<size_t>(files.size(), size_t(std::clamp(QThread::idealThreadCount(), 1, 8)));
  std::vector<std::thread> pool;
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(pack);
  pack();
  for (std::thread &t : pool) t.join();
  int packed = 0;
  for (const NewFile &f : files) {
    if (!f.readable) continue;
    if (f.entry.isEmpty()) problems << QStringLiteral("名前が長すぎます: %1").arg(f.path);
    else ++packed;
  }
  return packed;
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

// Writes the new archive as one AtomicFile: the old entries in their order, each replaced in
// place by the new file of its name, then the other new files in their order, then the end
// mark. Reported when it could not be written whole; the old archive then stays as it was.
void WriteArchive(const QString &archivePath, QFile &old, const QList<lzh::RawEntry> &oldEntries, NewFiles &added,
                  QStringList &problems) {
  AtomicFile out(archivePath);
  bool ok = out.open();
  for (const lzh::RawEntry &e : oldEntries) {
    if (!ok) break;
    const auto hit = added.byName.find(e.path);
    if (hit == added.byName.end()) {
      ok = CopyRange(old, e.offset, e.size, out);
      continue;
    }
    NewFile &f = added.files[hit->second];
    if (f.placed) continue;  // a second old entry of that name: dropped
    if (f.entry.isEmpty()) {
      ok = CopyRange(old, e.offset, e.size, out);  // could not be read: keep the old one
      continue;
    }
    ok = out.write(f.entry);
    f.placed = true;
  }
  for (NewFile &f : added.files) {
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

  NewFiles added = MatchPatterns(args.mid(2), oldArchive ? oldInfo.canonicalFilePath() : QString(), problems);
  if (added.files.empty()) {
    if (problems.isEmpty())
      problems << QStringLiteral("対象ファイルがありません: %1").arg(args.mid(2).join(u' '));
    return;
  }
  QFile old(archivePath);
  QList<lzh::RawEntry> oldEntries;
  if (oldArchive && !ScanOldArchive(old, oldInfo, oldEntries, problems)) return;
  ReadFiles(added.files, problems);
  if (CompressFiles(added.files, problems) == 0) return;
  WriteArchive(archivePath, old, oldEntries, added, problems);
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

// Why a file could not be written, as the reasons tell it.
QString NotWritten(const QString &target, const QString &error) {
  return QStringLiteral("書き込めません: %1 (%2)").arg(target, error);
}

// Commits the unpacked files of the batch; each that could not be committed is reported.
void CommitFiles(AtomicBatch &files, QStringList &problems) {
  if (files.commit()) return;
  for (const AtomicBatch::Failure &f : files.failures()) problems << NotWritten(f.path, f.error);
}

// Unpacks the entry that the reader stands at into `dir` as `name`. The bytes go to a hidden
// temporary file (AtomicFile) that joins the batch once its length and CRC matched; it becomes the
// file when the batch is committed, once every byte reached the disk (a batch is committed every
// AtomicBatch::kMaxFiles files, and at the end). A symbolic link of that name is replaced, never
// followed.
void ExtractEntry(LHAReader *reader, const LHAFileHeader *header, const QString &dir, const QString &name,
                  AtomicBatch &files, QStringList &problems) {
  const QString target = QDir(dir).filePath(name);
  auto file = std::make_unique<AtomicFile>(target);
  AtomicFile &out = *file;
  const auto notWritten = [&] { problems << NotWritten(target, out.errorString()); };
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
  files.add(std::move(file));
  if (files.full()) CommitFiles(files, problems);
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

// The walk of an archive's headers (lzh::ScanArchive), which knows every entry by the
// archive's own bytes; ok is false when it ended at damage.
struct HeaderWalk {
  QList<lzh::RawEntry> layout;
  bool ok = false;
  QString error;
  qint64 end() const { return layout.isEmpty() ? 0 : layout.last().offset + layout.last().size; }
};

// Opens the archive that an "e" command names: as given, or with ".lzh" when only that is a file.
bool OpenArchive(const QString &name, QFile &archive, QStringList &problems) {
  QString path = name;
  if (!QFileInfo(path).isFile() && QFileInfo(AddDefaultExtension(path)).isFile()) path = AddDefaultExtension(path);
  archive.setFileName(path);
  if (!QFileInfo(path).isFile() || !archive.open(QIODevice::ReadOnly)) {
    problems << QStringLiteral("書庫がありません: %1").arg(path);
    return false;
  }
  return true;
}

// Walks the headers. False (reported) when the file is no archive at all: the walk found no
// entry, and the file is not the lone end mark either.
bool WalkHeaders(QFile &archive, HeaderWalk &walk, QStringList &problems) {
  walk.ok = lzh::ScanArchive(archive, walk.layout, walk.error);
  if (walk.ok && walk.layout.isEmpty() && !IsEmptyArchive(archive)) {
    problems << QStringLiteral("書庫ではありません: %1").arg(archive.fileName());
    return false;
  }
  return true;
}

// The unpacking of one archive into one folder, entry by entry.
struct Unpacking {
  QFile &archive;
  const HeaderWalk &walk;
  const QString &dir;
  QStringList &problems;
  qsizetype next = 0;     // the first entry of the walk not yet unpacked, passed over or reported
  QSet<QString> claimed;  // the file names given to entries so far: each belongs to the first
  AtomicBatch files;      // the unpacked files not yet committed
};

// A name as the reasons show it: control characters as \xNN, so that no reason carries one.
QString Shown(const QString &name) {
  QString shown;
  for (const QChar c : name) {
    if (c.category() == QChar::Other_Control) shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
    else shown += c;
  }
  return shown;
}

// An entry of the walk that liblhasa did not read. A folder or link entry (-lhd-) holds nothing to
// unpack and is passed over; any other is reported.
void PassOrReport(Unpacking &u, qsizetype k) {
  const lzh::RawEntry &e = u.walk.layout[k];
  if (e.method == LHA_COMPRESS_TYPE_DIR) return;
  u.problems << QStringLiteral("読めない項目を飛ばしました: \"%1\"").arg(Shown(DecodeName(e.path)));
}

// The stored name of the entry whose header liblhasa read at `offset`, taken from the archive's
// own bytes (the walk): liblhasa rewrites separators inside a name to '_', which would hide the
// last component. Entries of the walk that liblhasa went past unread are reported on the way.
// Nothing (reported) when the header is not the walk's.
std::optional<QByteArray> StoredName(Unpacking &u, qint64 offset, const LHAFileHeader *header) {
  const qsizetype k = WalkedEntry(u.walk.layout, offset, header);
  if (k >= u.next) {
    while (u.next < k) PassOrReport(u, u.next++);
    u.next = k + 1;
    return u.walk.layout[k].path;
  }
  if (!u.walk.ok && offset >= u.walk.end()) {
    // Past the damage that ended the walk: unpacked as liblhasa reads it; the damage itself is
    // reported at the end.
    return QByteArray(header->path ? header->path : "") + QByteArray(header->filename ? header->filename : "");
  }
  u.problems << QStringLiteral("書庫の見出しと合わない項目を飛ばしました (位置 %1)").arg(offset);
  return std::nullopt;
}

// Why the file name an entry would get cannot be used; empty when it can. A name is refused when
// it is empty, "." or "..", holds a control character (a NUL would cut it, CR or ESC would go
// into the folder's listing), or was given to an earlier entry of the archive.
QString NameRefusal(const Unpacking &u, const QString &name) {
  if (name.isEmpty() || name == u"." || name == u"..") return QStringLiteral("不正な名前の項目を飛ばしました");
  for (const QChar c : name)
    if (c.category() == QChar::Other_Control) return QStringLiteral("制御文字を含む名前の項目を飛ばしました");
  if (u.claimed.contains(name)) return QStringLiteral("同じ名前の項目が先にあるため飛ばしました");
  return {};
}

// Unpacks the entry under its last name component; folders and links are passed over, a name that
// cannot be used is reported.
void UnpackEntry(Unpacking &u, LHAReader *reader, const LHAFileHeader *header, const QByteArray &stored) {
  if (std::strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) == 0) return;
  const QString name = LastComponent(DecodeName(stored));
  const QString refusal = NameRefusal(u, name);
  if (!refusal.isEmpty()) {
    u.problems << QStringLiteral("%1: \"%2\"").arg(refusal, Shown(DecodeName(stored)));
    return;
  }
  u.claimed.insert(name);
  ExtractEntry(reader, header, u.dir, name, u.files, u.problems);
}

// One pass of liblhasa over the archive from `start` up to where it stops. False (reported)
// when the archive cannot be read there.
bool ReadFrom(Unpacking &u, qint64 start) {
  if (!u.archive.seek(start)) {
    u.problems << QStringLiteral("書庫を読めません: %1").arg(u.archive.fileName());
    return false;
  }
  std::unique_ptr<LHAInputStream, StreamDeleter> stream(lha_input_stream_new(&kStreamType, &u.archive));
  if (!stream) {
    u.problems << QStringLiteral("書庫を読めません: %1").arg(u.archive.fileName());
    return false;
  }
  std::unique_ptr<LHAReader, ReaderDeleter> reader(lha_reader_new(stream.get()));
  lha_reader_set_dir_policy(reader.get(), LHA_READER_DIR_PLAIN);
  while (const LHAFileHeader *header = lha_reader_next_file(reader.get())) {
    const qint64 offset = u.archive.pos() - qint64(header->raw_data_len);
    if (const std::optional<QByteArray> stored = StoredName(u, offset, header))
      UnpackEntry(u, reader.get(), header, *stored);
  }
  return true;
}

// liblhasa stops quietly at the first header it cannot read, however sound the entries after it
// are. Where it stopped short of the walk's end, the entry it stopped at is reported and reading
// starts again at the next one, so that no entry of the walk is left out unnoticed.
void UnpackAll(Unpacking &u) {
  for (qint64 start = 0;;) {
    if (!ReadFrom(u, start)) return;
    if (u.next >= u.walk.layout.size()) break;
    PassOrReport(u, u.next++);
    if (u.next >= u.walk.layout.size()) break;
    start = u.walk.layout[u.next].offset;
  }
  if (!u.walk.ok) u.problems << QStringLiteral("%1: %2").arg(u.archive.fileName(), u.walk.error);
}

void ExtractFiles(const QStringList &args, QStringList &problems) {
  QFile archive;
  if (!OpenArchive(args[1], archive, problems)) return;
  HeaderWalk walk;
  if (!WalkHeaders(archive, walk, problems)) return;
  const QString dir = args[2];
  if (!QDir().mkpath(dir)) {
    problems << QStringLiteral("展開先のフォルダを作れません: %1").arg(dir);
    return;
  }
  Unpacking unpacking{archive, walk, dir, problems};
  UnpackAll(unpacking);
  CommitFiles(unpacking.files, problems);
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
