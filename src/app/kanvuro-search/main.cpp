// kanvuro-search: searches the stored listings of the program folder for programmes whose text
// holds every word, and prints one tab-separated line per hit, in date and hour order.
#include "results_page.h"
#include "store_naming.h"
#include "store_search.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cstdio>

namespace {

const char kUsage[] =
    "使い方: kanvuro-search [--media T|B|C] [--from yyyy-mm-dd] [--to yyyy-mm-dd] 言葉...\n"
    "保存した番組表（すべての日付とメディア）から、言葉をすべて含む番組を探します。\n"
    "大文字と小文字、全角と半角は区別しません。\n"
    "  --media T|B|C   地上波 (T)、BSデジタル (B)、CATV (C) のページだけを探す\n"
    "  --from 日付     この放送日から探す\n"
    "  --to 日付       この放送日まで探す\n"
    "見つかった番組ごとに 1 行をタブで区切って出力します:\n"
    "  日付、メディア、ページ、時、局、番組の文字、ページファイル#アンカー\n"
    "終了コード: 0 見つかった、1 見つからない、2 引数の誤りまたは検索できない\n";

int Usage(const QString &problem = QString()) {
  if (!problem.isEmpty()) std::fprintf(stderr, "kanvuro-search: %s\n", problem.toUtf8().constData());
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const QString &message) {
  std::fprintf(stderr, "kanvuro-search: %s\n", message.toUtf8().constData());
  return 2;
}

// A field of an output line: tabs and line breaks become blanks.
QString Field(QString text) {
  for (QChar &c : text)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return text;
}

QByteArray Line(const SearchHit &hit) {
  const QStringList fields = {
      ShortDate(hit.date),
      MediaName(hit.media, hit.page),
      QString::number(hit.page),
      hit.hour >= 0 ? QString::number(hit.hour).rightJustified(2, u'0') : QString(),
      Field(hit.station),
      Field(hit.text),
      hit.anchor.isEmpty() ? hit.file : hit.file + u'#' + hit.anchor,
  };
  return fields.join(u'\t').toUtf8() + '\n';
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();

  SearchRequest request;
  QStringList words;
  bool options = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString arg = args[i];
    if (!options || !arg.startsWith(u'-') || arg == u"-") {
      words << arg;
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
    } else if (name == u"--media" || name == u"--from" || name == u"--to") {
      if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 の値がありません").arg(name));
      value = args[++i];
    }
    if (name == u"--media") {
      const QString m = value.toUpper();
      if (m == u"T") request.media = Terrestrial;
      else if (m == u"B") request.media = BsDigital;
      else if (m == u"C") request.media = Cable;
      else return Usage(QStringLiteral("--media は T、B、C のどれかです: %1").arg(value));
    } else if (name == u"--from" || name == u"--to") {
      const QDate d = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return Usage(QStringLiteral("%1 の日付が正しくありません (yyyy-mm-dd): %2").arg(name, value));
      (name == u"--from" ? request.from : request.to) = d;
    } else {
      return Usage(QStringLiteral("知らないオプションです: %1").arg(arg));
    }
  }
  if (request.from.isValid() && request.to.isValid() && request.from > request.to)
    return Usage(QStringLiteral("--from の日付が --to の日付より後です"));
  request.query = words.join(u' ');
  const ParsedQuery query = ParseQuery(request.query);
  if (query.status == ParsedQuery::Empty) return Usage();
  if (query.status == ParsedQuery::TooLong) return Fail(query.message);

  StoreSearch search;
  const SearchOutcome outcome = search.Run(request, [](std::vector<SearchHit> &&batch) {
    QByteArray out;
    for (const SearchHit &h : batch) out += Line(h);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
  });
  if (outcome.status != SearchOutcome::Done && outcome.status != SearchOutcome::Stopped) return Fail(outcome.message);
  // An answer from part of the store says so (the hits found are still printed, exit 0 with hits).
  if (const QString unread = UnreadPagesText(outcome); !unread.isEmpty())
    std::fprintf(stderr, "kanvuro-search: %s\n", unread.toUtf8().constData());
  return outcome.hits > 0 ? 0 : 1;
}
