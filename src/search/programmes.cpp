#include "programmes.h"

#include "japan_clock.h"

#include <QStringView>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

int DigitValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'０' && c <= u'９') return c.unicode() - u'０';
  return -1;
}

// A start time H:MM or HH:MM at pos (the colon may be full-width), not followed by a digit;
// its length, or 0.
int TimeAt(QStringView text, qsizetype pos, int &hour, int &minute) {
  const qsizetype n = text.size();
  qsizetype k = pos;
  int h = 0, digits = 0;
  while (k < n && digits < 2 && DigitValue(text[k]) >= 0) {
    h = h * 10 + DigitValue(text[k++]);
    ++digits;
  }
  if (digits == 0 || k >= n || (text[k] != u':' && text[k] != u'：')) return 0;
  ++k;
  if (k + 2 > n || DigitValue(text[k]) < 0 || DigitValue(text[k + 1]) < 0) return 0;
  const int m = DigitValue(text[k]) * 10 + DigitValue(text[k + 1]);
  k += 2;
  if ((k < n && DigitValue(text[k]) >= 0) || h > 29 || m > 59) return 0;
  hour = h;
  minute = m;
  return int(k - pos);
}

// The hour of the broadcast day (5 to 29) of a time's hour, given the hour label of its row
// (-1 when the row has none).
int DayHour(int hour, int rowLabel) {
  if (hour >= 24) return hour;
  const int row = BroadcastDayHour(rowLabel);
  if (row >= 0 && row % 24 == hour) return row;
  return BroadcastDayHour(hour);
}

QString Trimmed(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\n')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\n')) --e;
  return s.mid(b, e - b).toString();
}

// The bracketed marks of a text: 【字】, [字], ［再］ with one to four characters inside.
void BracketMarks(QStringView text, QStringList &marks) {
  static const std::pair<QChar, QChar> kBrackets[] = {{u'【', u'】'}, {u'[', u']'}, {u'［', u'］'}};
  for (qsizetype k = 0; k < text.size(); ++k) {
    for (const auto &[open, close] : kBrackets) {
      if (text[k] != open) continue;
      const qsizetype end = text.indexOf(close, k + 1);
      if (end > k + 1 && end - k - 1 <= 4) {
        const QString mark = text.mid(k + 1, end - k - 1).toString();
        if (!mark.contains(u' ') && !mark.contains(u'\n') && !marks.contains(mark)) marks << mark;
      }
    }
  }
}

// The programmes of one cell, in text order, without their ends.
void CellProgrammes(const ListingPage &page, int index, std::vector<Programme> &out) {
  const ListingCell &cell = page.cells[size_t(index)];
  const QStringView text(cell.text);
  const int rowLabel = cell.anchor < 0 ? -1 : HourOfAnchor(page.anchors[cell.anchor]);
  struct Start {
    int pos, length, minutes;
  };
  std::vector<Start> starts;
  for (qsizetype pos = 0; pos < text.size(); pos = text.indexOf(u'\n', pos) < 0 ? text.size() : text.indexOf(u'\n', pos) + 1) {
    // Pictures (their alt texts) may stand before the time.
    qsizetype at = pos;
    for (const auto &[where, alt] : cell.pictures) {
      if (where != at) continue;
      at += alt.size();
      if (at < text.size() && text[at] == u' ') ++at;
    }
    int h = 0, m = 0;
    const int len = TimeAt(text, at, h, m);
    if (len > 0) starts.push_back({int(at), len, DayHour(h, rowLabel) * 60 + m});
  }
  if (starts.empty()) {
    Programme p;
    p.cell = index;
    p.textEnd = int(text.size());
    p.description = cell.text;
    out.push_back(std::move(p));
    return;
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    Programme p;
    p.cell = index;
    p.start = starts[k].minutes;
    // Text before the first time (a picture, say) belongs to the first programme, and the
    // pictures before each time to its programme.
    p.textBegin = k == 0 ? 0 : int(text.lastIndexOf(u'\n', starts[k].pos) + 1);
    p.textEnd = k + 1 < starts.size() ? int(text.lastIndexOf(u'\n', starts[k + 1].pos)) : int(text.size());
    const int afterTime = starts[k].pos + starts[k].length;
    int descriptionFrom = afterTime;
    for (const auto &[b, e] : cell.bold) {
      if (b < afterTime || b >= p.textEnd) continue;
      p.title = Trimmed(text.mid(b, std::min(e, p.textEnd) - b));
      if (p.title.isEmpty()) continue;
      p.titleBegin = int(text.indexOf(p.title, b));
      p.titleEnd = p.titleBegin + int(p.title.size());
      descriptionFrom = std::min(e, p.textEnd);
      break;
    }
    p.description = Trimmed(text.mid(descriptionFrom, p.textEnd - descriptionFrom));
    for (const auto &[at, alt] : cell.pictures)
      if (at >= p.textBegin && at < p.textEnd && !p.marks.contains(alt)) p.marks << alt;
    BracketMarks(text.mid(p.textBegin, p.textEnd - p.textBegin), p.marks);
    out.push_back(std::move(p));
  }
}

}  // namespace

std::vector<Programme> ReadProgrammes(const ListingPage &page) {
  std::vector<Programme> out;
  for (int c = 0; c < int(page.cells.size()); ++c) CellProgrammes(page, c, out);
  // Ends: the next start in the same station column (a station named by a header, else the
  // column of the table).
  std::map<std::tuple<int, int, int>, std::vector<size_t>> columns;
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k].start < 0) continue;
    const ListingCell &cell = page.cells[size_t(out[k].cell)];
    columns[cell.station >= 0 ? std::make_tuple(cell.station, -1, -1) : std::make_tuple(-1, cell.table, cell.column)]
        .push_back(k);
  }
  for (auto &[key, list] : columns) {
    std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t b) { return out[a].start < out[b].start; });
    for (size_t k = 0; k < list.size(); ++k) {
      Programme &p = out[list[k]];
      p.end = std::max(p.start, kBroadcastDayEnd);
      for (size_t j = k + 1; j < list.size(); ++j) {
        if (out[list[j]].start > p.start) {
          p.end = out[list[j]].start;
          break;
        }
      }
    }
  }
  return out;
}

QString ProgrammeTime(int minutes) {
  if (minutes < 0) return QString();
  return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}
