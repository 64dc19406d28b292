// kanvuro-xmltv: writes the stored listings of the program folder as XMLTV, for media centres,
// PVR back ends and EPG tools: to standard output, or with -o to a file that is replaced only
// once the whole document is written.
#include "export_file.h"
#include "freed_memory.h"
#include "stored_listings.h"
#include "xmltv.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Exit statuses.
enum Exit { Written = 0, NothingStored = 1, BadArguments = 2, Unwritable = 3, DiskFull = 4, StoreUnreadable = 5 };

// The exit codes at its end repeat the values of Exit; change both together.
const char kUsage[] =
    "使い方: kanvuro-xmltv [--from yyyy-mm-dd] [--to yyyy-mm-dd] [--media T|B|C] [-o ファイル]\n"
    "保存した番組表を XMLTV (UTF-8) で出力します。局ごとに <channel>、番組ごとに <programme> を書きます。\n"
    "  --from 日付     この放送日から\n"
    "  --to 日付       この放送日まで\n"
    "  --media T|B|C   地上波 (T)、BSデジタル (B)、CATV (C) のページだけ\n"
    "  -o ファイル     標準出力でなくこのファイルに書く（すべて書けたときだけ置き換え、書けなければ元のまま）\n"
    "  -h, --help      この説明を表示する\n"
    "終了コード: 0 書いた、1 範囲に保存された番組がない、2 引数の誤り、3 ファイルに書けない、\n"
    "            4 ディスクに空きがない、5 番組表のフォルダを読めない\n";

// Messages go to standard error, as standard output may be carrying the document.
void Say(const QString &message) { std::fprintf(stderr, "kanvuro-xmltv: %s\n", message.toUtf8().constData()); }

int Usage(const QString &problem = QString()) {
  if (!problem.isEmpty()) Say(problem);
  std::fputs(kUsage, stderr);
  return BadArguments;
}

// Reads the arguments into range and output; an exit status when they are wrong (or --help).
std::optional<int> ParseArguments(const QStringList &args, ListingsRange &range, QString &output) {
  // An option given twice keeps its last value.
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &arg = args[i];
    if (arg == u"-h" || arg == u"--help") {
      std::fputs(kUsage, stdout);
      return Written;
    }
    QString name = arg, value;
    // Only long options take a value after "=": --from=2026-12-20 is split, while -o=a.xml stays
    // whole and is refused as unknown.
    const qsizetype eq = arg.startsWith(u"--") ? arg.indexOf(u'=') : -1;
    if (eq > 0) {
      name = arg.left(eq);
      value = arg.mid(eq + 1);
    } else if (name == u"--media" || name == u"--from" || name == u"--to" || name == u"-o" || name == u"--output") {
      // The next argument is the value even when it begins with a minus, which is how "-o -" gets
      // through.
      if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 の値がありません").arg(name));
      value = args[++i];
    }
    if (name == u"--media") {
      range.media = MediaOfLetter(value);
      if (range.media == 0) return Usage(QStringLiteral("--media は T、B、C のどれかです: %1").arg(value));
    } else if (name == u"--from" || name == u"--to") {
      const QDate d = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return Usage(QStringLiteral("%1 の日付が正しくありません (yyyy-mm-dd): %2").arg(name, value));
      (name == u"--from" ? range.from : range.to) = d;
    } else if (name == u"-o" || name == u"--output") {
      // An empty output means standard output in main, so an empty name is refused rather than
      // sending the document there.
      if (value.isEmpty()) return Usage(QStringLiteral("%1 のファイル名が空です").arg(name));
      output = value;
    } else {
      return Usage(QStringLiteral("知らない引数です: %1").arg(arg));
    }
  }
  // Compared only when both are given; equal dates are allowed and mean a single day.
  if (range.from.isValid() && range.to.isValid() && range.from > range.to)
    return Usage(QStringLiteral("--from の日付が --to の日付より後です"));
  return std::nullopt;
}

int WriteToStandardOutput(const std::vector<QByteArray> &document) {
  // Cleared so that the error read below does not stem from an earlier call. After the first
  // failed piece ok stays false and nothing more is written.
  errno = 0;
  bool ok = true;
  for (const QByteArray &piece : document)
    ok = ok && std::fwrite(piece.constData(), 1, size_t(piece.size()), stdout) == size_t(piece.size());
  // The last bytes may still be in the stdio buffer, so a full disk can show up only at this
  // flush.
  ok = ok && std::fflush(stdout) == 0;
  if (ok) return Written;
  const int error = errno;
  // A used-up quota counts as a full disk.
  if (error == ENOSPC || error == EDQUOT) {
    Say(QStringLiteral("ディスクに空きがありません: 標準出力"));
    return DiskFull;
  }
  Say(QStringLiteral("標準出力に書き込めません (%1)").arg(QString::fromLocal8Bit(std::strerror(error))));
  return Unwritable;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  ListingsRange range;
  QString output;
  // --help returns 0, which is still a value here and ends the program; only nullopt goes on.
  if (const std::optional<int> done = ParseArguments(args, range, output)) return *done;

  KeepFreedMemoryForPages();
  const XmltvListings listings = BuildXmltv(range);
  if (listings.status == StorePageList::StoreUnreadable) {
    Say(listings.message);
    return StoreUnreadable;
  }
  // Skipped pages are only reported: the rest is still exported, and the exit status does not
  // change.
  if (const QString skipped = SkippedPagesText(listings.unreadablePages, listings.linkedPages); !skipped.isEmpty())
    Say(skipped);
  // Returns before anything is written, so a file from an earlier export is left as it was.
  if (listings.programmes == 0) {
    Say(listings.status == StorePageList::NoStore ? listings.message : QStringLiteral("範囲に保存された番組がありません"));
    return NothingStored;
  }
  // "-" as the file name means standard output, the same as no -o.
  if (output.isEmpty() || output == u"-") return WriteToStandardOutput(listings.document);
  const ExportSave saved = SaveExport(output, listings.document);
  if (saved.status == ExportSave::Saved) return Written;
  Say(saved.message);
  // A full disk has its own status, 4, so that a calling script can tell it from other failures to
  // save, which give 3.
  return saved.status == ExportSave::DiskFull ? DiskFull : Unwritable;
}
