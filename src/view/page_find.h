#pragma once
// The view's own find in the page on display, folded as the search of the store folds
// (FoldText of fold.h: NFKC and case folding), so that it finds what 全日検索 finds: ﾄﾞﾗﾏ finds
// ドラマ, ＮＨＫ finds nhk. The engine's own find folds neither width nor compatibility forms.
//
// A find is split into words at blanks (U+3000 too), as a query of the store search is; every
// match of every word in the text the page shows is marked (yellow) and one of them is current
// (orange). The page's text is read, and the marks are put in, by a script in a world of the
// view's own (scripts/find_in_page.js): the page's own scripts (stored pages run none) have no
// part in it, and the stored files are never touched.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

class QWebEnginePage;

// The words of a find: the text split at blanks, each folded, each once, in their order.
std::vector<QString> FindWords(const QString &text);

// The text of a page as the find sees it.
struct PageText {
  QStringList runs;             // the text between two line breaks; a picture's alt text is one of its own
  std::vector<int> runCell;     // the table cell each run stands in, -1 outside cells
  QStringList cellAnchor;       // for each cell, the hour anchor before it ("" before the first)
  std::vector<bool> cellLabel;  // a cell that holds an hour anchor, or a header cell
};

// A match: the characters [begin, end) of runs[run].
struct PageMatch {
  int run = 0, begin = 0, end = 0;
  bool operator==(const PageMatch &) const = default;
};

// Every match of the words, in the order of the page; of two that overlap, the one that begins
// first (or, beginning together, the longer) stays.
std::vector<PageMatch> FindMatches(const PageText &text, const std::vector<QString> &words);

// The match that a line of the results page of 全日検索 stands for: the first match in the
// ordinal-th (from 0) programme cell after the anchor that holds every word, as the search
// counts its hits (a cell that is no label, whose runs hold each word). -1 when the page has no
// such cell (it changed since the search).
int HitMatch(const PageText &text, const std::vector<PageMatch> &matches, const std::vector<QString> &words,
             const QString &anchor, int ordinal);

class PageFind : public QObject {
  Q_OBJECT
 public:
  explicit PageFind(QWebEnginePage *page, QObject *parent = nullptr);

  // Receives the current match (from 1) and the number of matches; 0 and 0 without a match.
  // Only the latest request is answered: one that a newer request replaced gets no answer.
  using Done = std::function<void(int current, int count)>;

  // Marks every match of the words of text; the current one is the first from the top of the
  // view (backward: the one before it), brought into view.
  void Find(const QString &text, bool backward, const Done &done);
  // The match after (before) the current one, when the marks of text are in the page; a new
  // Find otherwise.
  void Step(const QString &text, bool backward, const Done &done);
  // Marks every match of the words of query; the current one is that of the hit (HitMatch),
  // else the first after the anchor's row. When it is out of view, its cell comes to the top.
  void FindHit(const QString &query, const QString &anchor, int ordinal, const Done &done);
  // Takes the marks away.
  void Clear();

 private:
  enum class Start { FromView, BeforeView, Hit };
  void NewPage();
  void Run(const QString &text, Start start, const QString &anchor, int ordinal, const Done &done);
  void RunScript(const QString &call, const std::function<void(const QVariant &)> &answer);

  QWebEnginePage *page_;
  int serial_ = 0;
  // The words whose marks are in the page on display; none after a new page began to load.
  std::vector<QString> marked_;
  QUrl document_;  // the page on display, without fragment
};
