/*
 * Finds words in the text of the page on display and has a script mark them. A find takes two
 * round trips: the script collects the text runs, the matches are worked out here on the folded
 * text, and their places go back to be marked. Answers come later by callback, so each request
 * takes a new serial_ and an answer to an older one is dropped. marked_ holds the words whose
 * marks are in, which lets Step move on without a new find.
 */
#include "page_find.h"

#include "fold.h"
#include "view_scripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>

namespace {

// The script that reads the page and marks the matches (scripts/find_in_page.js).
const QString &FindScript() {
  static const QString script = ViewScripts({"find_in_page.js"});
  return script;
}

PageText ReadPageText(const QVariant &answer) {
  const QVariantMap map = answer.toMap();
  PageText text;
  text.runs = map.value(QStringLiteral("runs")).toStringList();
  for (const QVariant &cell : map.value(QStringLiteral("cells")).toList()) text.runCell.push_back(cell.toInt());
  // The finds index runCell by run, so it gets exactly one entry for each run; a run the answer
  // gave no cell for counts as outside cells. The cell labels below are evened out in the same
  // way.
  text.runCell.resize(size_t(text.runs.size()), -1);
  text.cellAnchor = map.value(QStringLiteral("anchors")).toStringList();
  for (const QVariant &label : map.value(QStringLiteral("labels")).toList()) text.cellLabel.push_back(label.toInt() != 0);
  text.cellLabel.resize(size_t(text.cellAnchor.size()), false);
  return text;
}

// The matches of every word in one folded run, as ranges of the run's own text.
void MatchRun(int run, const FoldedText &folded, const std::vector<QString> &words, std::vector<PageMatch> &out) {
  for (const QString &word : words) {
    // The next look starts behind the match, so a word does not overlap itself: "aa" in "aaaa" is
    // found at 0 and 2. Words must not be empty, or this loop would not move on; FindWords leaves
    // empty ones out.
    for (qsizetype at = folded.folded.indexOf(word); at >= 0; at = folded.folded.indexOf(word, at + word.size())) {
      // Folding can change the length, so the range is read from the map. If the first folded
      // character came from two characters of the run, begin[0] is 0 and end[0] is 2, and a match
      // of it alone covers [0, 2).
      const size_t first = size_t(at), last = size_t(at + word.size() - 1);
      out.push_back({run, folded.begin[first], folded.end[last]});
    }
  }
}

// The words may stand in different runs of the cell, but each must lie whole within one run.
bool HoldsEveryWord(const PageText &text, int cell, const std::vector<QString> &words) {
  return std::all_of(words.begin(), words.end(), [&](const QString &word) {
    for (int r = 0; r < int(text.runs.size()); ++r)
      if (text.runCell[size_t(r)] == cell && FoldText(text.runs[r]).contains(word)) return true;
    return false;
  });
}

}  // namespace

std::vector<QString> FindWords(const QString &text) {
  std::vector<QString> words;
  const auto add = [&words](const QString &raw) {
    QString word = FoldReference(raw);
    word.remove(QChar(0));
    // Compared after folding, so "ＮＨＫ nhk" gives one word.
    if (!word.isEmpty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  };
  QString raw;
  for (const QChar c : text) {
    if (!c.isSpace()) {
      raw += c;
    } else if (!raw.isEmpty()) {
      add(raw);
      raw.clear();
    }
  }
  if (!raw.isEmpty()) add(raw);
  return words;
}

std::vector<PageMatch> FindMatches(const PageText &text, const std::vector<QString> &words) {
  std::vector<PageMatch> all;
  for (int r = 0; r < int(text.runs.size()); ++r) MatchRun(r, FoldTextWithMap(text.runs[r]), words, all);
  std::sort(all.begin(), all.end(), [](const PageMatch &a, const PageMatch &b) {
    if (a.run != b.run) return a.run < b.run;
    if (a.begin != b.begin) return a.begin < b.begin;
    // The longer comes first, so that the sweep below keeps it: of [0, 2) and [0, 3), the second
    // stays and the other is dropped. A match at [3, 5) is kept too, as it only touches the one
    // before.
    return a.end > b.end;
  });
  std::vector<PageMatch> kept;
  for (const PageMatch &m : all)
    if (kept.empty() || kept.back().run != m.run || kept.back().end <= m.begin) kept.push_back(m);
  return kept;
}

// The matches must come from FindMatches on this same text, as their run numbers index runCell.
int HitMatch(const PageText &text, const std::vector<PageMatch> &matches, const std::vector<QString> &words,
             const QString &anchor, int ordinal) {
  int seen = 0;
  for (int cell = 0; cell < int(text.cellAnchor.size()); ++cell) {
    if (text.cellAnchor[cell] != anchor || text.cellLabel[size_t(cell)] || !HoldsEveryWord(text, cell, words))
      continue;
    // With ordinal 2, the cells counted as 0 and 1 are passed over and the third is taken.
    if (seen++ < ordinal) continue;
    for (size_t m = 0; m < matches.size(); ++m)
      if (text.runCell[size_t(matches[m].run)] == cell) return int(m);
    return -1;
  }
  return -1;
}

PageFind::PageFind(QWebEnginePage *page, QObject *parent) : QObject(parent), page_(page) {
  // A new page has none of the marks: answers still coming are about the page before. (A load
  // that replaces one still under way starts no new load; the address tells.)
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { NewPage(); });
  connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
    // A jump to an anchor changes only the fragment, so the marks and the requests under way stay.
    if (url.adjusted(QUrl::RemoveFragment) != document_) NewPage();
    document_ = url.adjusted(QUrl::RemoveFragment);
  });
}

void PageFind::NewPage() {
  ++serial_;
  marked_.clear();
}

void PageFind::Find(const QString &text, bool backward, const Done &done) {
  Run(text, backward ? Start::BeforeView : Start::FromView, QString(), 0, done);
}

void PageFind::Step(const QString &text, bool backward, const Done &done) {
  // The folded words are compared, not the text as typed, so a change of case or a blank at the
  // end still steps through the marks.
  if (marked_.empty() || FindWords(text) != marked_) {
    Find(text, backward, done);
    return;
  }
  const int serial = ++serial_;
  QPointer<PageFind> self(this);
  RunScript(QStringLiteral("kanvuroFind.step(%1)").arg(backward ? -1 : 1), [=](const QVariant &answer) {
    if (!self || serial != self->serial_) return;
    const QVariantList at = answer.toList();
    if (at.size() != 2) {
      // The marks are gone (the page changed under them): found anew.
      self->marked_.clear();
      self->Find(text, backward, done);
      return;
    }
    done(at[0].toInt() + 1, at[1].toInt());
  });
}

void PageFind::FindHit(const QString &query, const QString &anchor, int ordinal, const Done &done) {
  Run(query, Start::Hit, anchor, ordinal, done);
}

void PageFind::Clear() {
  // Without a new serial, a find still under way would put its marks in after this.
  ++serial_;
  marked_.clear();
  RunScript(QStringLiteral("kanvuroFind.clear()"), {});
}

void PageFind::Run(const QString &text, Start start, const QString &anchor, int ordinal, const Done &done) {
  const int serial = ++serial_;
  const std::vector<QString> words = FindWords(text);
  // Empty until the new marks are in, so a Step that comes meanwhile starts a find of its own.
  marked_.clear();
  if (words.empty()) {
    RunScript(QStringLiteral("kanvuroFind.clear()"), {});
    // Here done is called before Run returns; the other answers come later from the engine.
    done(0, 0);
    return;
  }
  QPointer<PageFind> self(this);
  RunScript(QStringLiteral("kanvuroFind.collect()"), [=](const QVariant &answer) {
    if (!self || serial != self->serial_) return;
    const PageText page = ReadPageText(answer);
    const std::vector<PageMatch> matches = FindMatches(page, words);
    // A number below 0 names no match: -1 goes with a find forward, -2 with one backward, and a
    // hit that HitMatch cannot place also gets -1.
    int current = start == Start::FromView ? -1 : -2;
    if (start == Start::Hit) current = HitMatch(page, matches, words, anchor, ordinal);
    QJsonArray flat;
    // Three numbers for each match: run 2 [0, 3) and run 5 [1, 4) go as [2,0,3,5,1,4].
    for (const PageMatch &m : matches) flat << m.run << m.begin << m.end;
    const QString call = QStringLiteral("kanvuroFind.mark(%1,%2,'%3')")
                             .arg(QString::fromUtf8(QJsonDocument(flat).toJson(QJsonDocument::Compact)))
                             .arg(current)
                             .arg(start == Start::Hit ? QStringLiteral("cell") : QStringLiteral("center"));
    self->RunScript(call, [=](const QVariant &marked) {
      // Checked again, as a newer request or another page may have come while the marks were put
      // in.
      if (!self || serial != self->serial_) return;
      self->marked_ = words;
      const QVariantList at = marked.toList();
      const int count = at.value(1).toInt();
      // The script counts from 0 and done from 1: 0 of 7 matches is told as 1 and 7.
      done(count > 0 ? at.value(0).toInt() + 1 : 0, count);
    });
  });
}

void PageFind::RunScript(const QString &call, const std::function<void(const QVariant &)> &answer) {
  // The script goes along with each call, so no call relies on an earlier one having put it into
  // the page.
  const QString script = FindScript() + call;
  if (answer)
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, answer);
  else
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}
