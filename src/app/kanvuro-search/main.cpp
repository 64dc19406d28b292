// kanvuro-search: searches the stored listings of the program folder for programmes whose text
// holds every word, and prints one tab-separated line (or JSON object) per programme found, from
// the current broadcast hour in Japan on, in date and hour order; the past ones after, on request.
#include "hit_printer.h"
#include "japan_clock.h"
#include "results_page.h"
#include "store_naming.h"
#include "store_search.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cstdio>

namespace {

// The usage that --help prints (and a bad argument, on standard error); the manual pages
// kanvuro-search.1 and kanvuro-search.ja.1 say the same.
const char kUsage[] =
    "使い方: kanvuro-search [--media T|B|C] [--from yyyy-mm-dd] [--to yyyy-mm-dd] [--station 局]\n"
    "                      [--hours 19-23] [--weekday 土日] [--past] [--format tsv|json] 言葉...\n"
    "        kanvuro-search -h|--help\n"
    "保存した番組表（すべての日付とメディア）から、言葉をすべて含む番組を探します。\n"
    "大文字と小文字、全角と半角は区別しません。\"言葉 言葉\" はひと続きの言葉、-言葉 はその言葉を含まない番組です。\n"
    "  --media T|B|C   地上波 (T)、BSデジタル (B)、CATV (C) のページだけを探す\n"
    "  --from 日付     この放送日から探す\n"
    "  --to 日付       この放送日まで探す\n"
    "  --station 局    局の名前にこの文字を含む番組だけを探す\n"
    "  --hours 19-23   この時間に始まる番組だけを探す（19時から23時の前まで）\n"
    "  --weekday 土日  この曜日の放送日の番組だけを探す\n"
    "  --past          いまの放送時間より前の番組も出力する（あとにまとめて）\n"
    "  --format json   1 行に 1 つの JSON オブジェクトで出力する\n"
    "  -h, --help      この説明を表示する\n"
    "見つかった番組ごとに 1 行をタブで区切って出力します（いまの放送時間から先の順）:\n"
    "  日付、メディア、ページ、時、開始-終了、局、番組名、抜粋、ページファイル#アンカー\n"
    "終了コード: 0 見つかった、1 見つからない、2 引数の誤りまたは検索できない\n";

// Returns the exit status so that main can print and leave in one statement; without a problem
// only the usage text appears.
int Usage(const QString &problem = QString()) {
  if (!problem.isEmpty()) std::fprintf(stderr, "kanvuro-search: %s\n", problem.toUtf8().constData());
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const QString &message) {
  std::fprintf(stderr, "kanvuro-search: %s\n", message.toUtf8().constData());
  return 2;
}

// Reads the options into request and the words into words; an exit status when the program is
// to end (help, bad arguments), else -1.
int ReadArguments(const QStringList &args, SearchRequest &request, QStringList &words, bool &json) {
  bool options = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString arg = args[i];
    // After "--" every argument is a word as it stands, and one with blanks is a phrase; before
    // it, a single minus before a word excludes the word (-再放送).
    if (!options) {
      words << u'"' + arg + u'"';
      continue;
    }
    if (!arg.startsWith(u'-') || arg == u"-" || (!arg.startsWith(u"--") && arg != u"-h")) {
      words << (arg.contains(u' ') || arg.contains(u'\u3000') ? u'"' + arg + u'"' : arg);
      continue;
    }
    if (arg == u"--") {
      options = false;
      continue;
    }
    if (arg == u"-h" || arg == u"--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    QString name = arg, value;
    const qsizetype eq = arg.indexOf(u'=');
    if (eq > 0) {
      name = arg.left(eq);
      value = arg.mid(eq + 1);
    } else if (name == u"--media" || name == u"--from" || name == u"--to" || name == u"--station" || name == u"--hours" ||
               name == u"--weekday" || name == u"--format") {
      if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 の値がありません").arg(name));
      value = args[++i];
    }
    if (name == u"--media") {
      request.media = MediaOfLetter(value);
      if (request.media == 0) return Usage(QStringLiteral("--media は T、B、C のどれかです: %1").arg(value));
    } else if (name == u"--from" || name == u"--to") {
      const QDate d = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return Usage(QStringLiteral("%1 の日付が正しくありません (yyyy-mm-dd): %2").arg(name, value));
      (name == u"--from" ? request.from : request.to) = d;
    } else if (name == u"--station") {
      if (!ParseStationFilter(value, request.filters)) return Usage(QStringLiteral("--station の局の名前がありません"));
    } else if (name == u"--hours") {
      if (!ParseHoursFilter(value, request.filters))
        return Usage(QStringLiteral("--hours は 19-23 のように時を 2 つ書きます: %1").arg(value));
    } else if (name == u"--weekday") {
      if (!ParseWeekdayFilter(value, request.filters))
        return Usage(QStringLiteral("--weekday は 月火水木金土日 の文字で書きます: %1").arg(value));
    } else if (name == u"--format") {
      if (value != u"tsv" && value != u"json") return Usage(QStringLiteral("--format は tsv か json です: %1").arg(value));
      json = value == u"json";
    } else if (name == u"--past" && eq < 0) {
      request.past = true;
    } else {
      return Usage(QStringLiteral("知らないオプションです: %1").arg(arg));
    }
  }
  if (request.from.isValid() && request.to.isValid() && request.from > request.to)
    return Usage(QStringLiteral("--from の日付が --to の日付より後です"));
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();

  SearchRequest request;
  request.past = false;
  bool json = false;
  QStringList words;
  if (const int exit = ReadArguments(args, request, words, json); exit >= 0) return exit;
  request.query = words.join(u' ');
  const ParsedQuery query = ParseQuery(request.query);
  if (query.status == ParsedQuery::Empty) return Usage();
  if (query.status == ParsedQuery::TooLong) return Fail(query.message);
  if (query.status == ParsedQuery::BadFilter) return Usage(query.message);
  request.now = JapanNow();

  StoreSearch search;
  HitPrinter printer(json ? HitPrinter::Json : HitPrinter::Tsv, stdout);
  const SearchOutcome outcome = search.Run(request, [&](std::vector<SearchHit> &&batch) { printer.Add(std::move(batch)); });
  printer.Finish();
  if (outcome.status != SearchOutcome::Done && outcome.status != SearchOutcome::Stopped) return Fail(outcome.message);
  // An answer from part of the store says so (the hits found are still printed, exit 0 with hits).
  if (const QString unread = UnreadPagesText(outcome); !unread.isEmpty())
    std::fprintf(stderr, "kanvuro-search: %s\n", unread.toUtf8().constData());
  return outcome.hits > 0 ? 0 : 1;
}
