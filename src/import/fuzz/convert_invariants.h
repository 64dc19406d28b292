#pragma once
// What must hold after any conversion of a slot page, for the random-input test and the fuzz
// target. The extraction is checked against what it keeps, told as ranges of the page between
// the first occurrences of its markers; that rule is independent of the conversion's walk. Of
// the rewriting only properties are checked (its cases are in convert_test.cpp).
#include "convert.h"

#include <QByteArray>

#include <string>

namespace convert_invariants {

// The page with its ASCII capitals made small, so that a marker is found where it stands in any
// letter case (a byte of 128 or more is left as it is and never equals a marker character).
inline QByteArray Folded(const QByteArray &page) { return page.toLower(); }

// The bytes the extraction keeps: on the first slot page of a day the head before the first
// META tag; from the start of the listing (the station form, or for cable the end of the header
// table behind it) up to the first table row; then the rest of that first row without its start
// tag on the first slot page, or only from its end tag on a later one; and up to the end of the
// listing ("</form>", or for cable the first page-link marker). A marker that is missing leaves
// the rest of the page in the range that was open.
inline QByteArray KeptByExtraction(const QByteArray &page, qint16 media, qint16 slot) {
  const QByteArray f = Folded(page);
  const qsizetype n = page.size();
  const bool cable = media == Cable;
  const bool first = slot == 0;
  auto find = [&f](const char *marker, qsizetype from) { return f.indexOf(marker, from); };
  auto range = [&page, n](qsizetype from, qsizetype to) { return page.mid(from, (to < 0 ? n : to) - from); };

  QByteArray kept;
  const qsizetype meta = find("<meta", 0);
  if (first) kept += range(0, meta);
  if (meta < 0) return kept;
  const qsizetype form = find("<form name=\"your_station\">", meta);
  if (form < 0) return kept;
  qsizetype listing = form;
  if (cable) {
    const qsizetype headerEnd = find("</font></div></td></tr></table>", form);
    if (headerEnd < 0) return kept;
    listing = headerEnd + 31;
  }
  if (listing >= n) return kept;
  const qsizetype row = find("<tr>", listing);
  kept += range(listing, row);
  if (row < 0) return kept;
  const qsizetype rowEnd = find("</tr>", row);
  qsizetype from = rowEnd;
  if (first) {
    if (row + 4 >= n) return kept;
    from = row + 4;
  } else if (rowEnd < 0) {
    return kept;
  }
  qsizetype end = -1;
  if (rowEnd >= 0) {
    if (cable) {
      const qsizetype a = find("1</font> <a href=", rowEnd);
      const qsizetype b = find("prev</a> <a href=", rowEnd);
      end = (a < 0 || (b >= 0 && b < a)) ? b : a;
    } else {
      end = find("</form>", rowEnd);
    }
  }
  kept += range(from, end);
  return kept;
}

inline bool HasRewriteMarker(const QByteArray &bytes) {
  const QByteArray f = Folded(bytes);
  return f.contains("<tr><td align=\"center\">") || f.contains("img src=");
}

// Checks one conversion of page (state after ConvertSlotPage); empty when every property holds,
// otherwise what failed.
inline std::string Fault(const QByteArray &page, qint16 media, qint16 slot, const GuideState &after) {
  if (after.bytSource.size() != page.size()) return "the buffer under scan is not the page's size";
  const QByteArray kept = KeptByExtraction(page, media, slot);
  if (!after.bytSource.startsWith(kept)) return "the extraction kept other bytes than its rule";
  for (qsizetype i = kept.size(); i < after.bytSource.size(); ++i)
    if (after.bytSource[i] != '\0') return "the extraction kept more bytes than its rule";
  if (after.bytOutput.contains('\0')) return "a zero byte in the converted piece";
  if (!HasRewriteMarker(kept) && after.bytOutput != QByteArray(kept).replace('\0', QByteArray()))
    return "without hour rows or pictures the piece is not the kept bytes without zero bytes";
  return {};
}

}  // namespace convert_invariants
