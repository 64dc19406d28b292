/*
 * Turns one listing page into one piece of a date's stored page in two passes. Extract walks a
 * state machine over the raw bytes and keeps the parts this slot contributes; Convert then puts a
 * named anchor at each hour label and points pictures to a local folder. Both find their marks
 * through Match. prevHour belongs to the caller and carries the last label from page to page, so
 * pages must be converted in slot order.
 */
#pragma once
// A plain, position-by-position model of the slot page conversion, written for checking the
// optimised ConvertSlotPage against it: every test at every position, in the order the rules
// give, on padded buffers exactly as the passes describe them. Slow on purpose; used only by the
// random-input test and the fuzz target.
#include "listbox_model.h"
#include "sjis.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace convert_reference {

enum MediaKindValue : qint16 { kTerrestrial = 1, kBsDigital = 2, kCable = 3 };

// lower must be in lower case, since only the buffer's byte is folded. A mark running past the end
// fails, so callers may ask at any position.
inline bool Match(const QByteArray &buf, qsizetype pos, const char *lower) {
  const qsizetype len = qsizetype(std::strlen(lower));
  if (pos < 0 || pos + len > buf.size()) return false;
  for (qsizetype i = 0; i < len; ++i) {
    unsigned char b = static_cast<unsigned char>(buf[pos + i]);
    if (b >= 0x80) return false;
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (b != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

// The extraction pass alone: the kept bytes (without the zero bytes that pad the buffer).
inline QByteArray Extract(const QByteArray &source, qint16 media, qint16 slotIndex) {
  // States only move forward, and one position can pass through several of them. A missing mark
  // leaves the state waiting: without "<meta", slot 0 keeps the whole page and other slots
  // nothing.
  enum { SeekMeta, SeekStationForm, SeekCableHeaderEnd, SeekFirstRow, InFirstRow, CopyRows, Finished };
  const qsizetype n = source.size();
  const bool cable = media == kCable;
  QByteArray out;
  int st = SeekMeta;
  bool copy = slotIndex == 0;
  for (qsizetype pos = 0; pos < n; ++pos) {
    if (st == SeekMeta && Match(source, pos, "<meta")) {
      st = SeekStationForm;
      copy = false;
    }
    if (st == SeekStationForm && Match(source, pos, "<form name=\"your_station\">")) {
      st = cable ? SeekCableHeaderEnd : SeekFirstRow;
      copy = !cable;
    }
    if (st == SeekCableHeaderEnd && Match(source, pos, "</font></div></td></tr></table>")) {
      st = SeekFirstRow;
      copy = true;
      // The mark is 31 bytes long, so pos lands just after it.
      pos += 31;
      if (pos > n - 1) break;
    }
    if (st == SeekFirstRow && Match(source, pos, "<tr>")) {
      st = InFirstRow;
      copy = false;
      // Slot 0 loses only the "<tr>" itself; other slots lose the row up to its "</tr>", which is
      // kept.
      if (slotIndex == 0) {
        copy = true;
        pos += 4;
        if (pos > n - 1) break;
      }
    }
    if (st == InFirstRow && Match(source, pos, "</tr>")) {
      st = CopyRows;
      copy = true;
    }
    if (st == CopyRows) {
      const bool end = cable ? (Match(source, pos, "1</font> <a href=") || Match(source, pos, "prev</a> <a href="))
                             : Match(source, pos, "</form>");
      if (end) {
        st = Finished;
        copy = false;
      }
    }
    if (copy) out.append(source[pos]);
  }
  return out;
}

// The whole conversion of one slot page; updates prevHour and list like ConvertSlotPage.
inline QByteArray Convert(const QByteArray &page, qint16 media, qint16 slotIndex, QString &prevHour,
                          ListBoxModel &list) {
  const qsizetype n = page.size();
  QByteArray source = Extract(page, media, slotIndex);
  source.append(QByteArray(n - source.size(), '\0'));

  QByteArray out;
  qint64 row = 0;
  for (qsizetype pos = 0; pos < n; ++pos) {
    if (Match(source, pos, "<tr><td align=\"center\">")) {
      QByteArray label;
      // At most two bytes count: "5<" gives 05, "24" gives 24.
      if (pos + 23 < n) {
        label.append(source[pos + 23]);
        if (pos + 24 < n && source[pos + 24] != '<') label.append(source[pos + 24]);
      }
      int value = 0;
      for (char c : label) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
      }
      const QString hour = QString::asprintf("%02d", value);
      // row restarts in each call but prevHour does not: labels 5, 5, 6 after another hour give
      // L005, L105, L006, while a page opening with the previous page's last hour starts at row 1.
      row = (hour == prevHour) ? row + 1 : 0;
      prevHour = hour;
      out.append("<tr><td align=\"center\">");
      out.append("<A NAME=\"L");
      out.append(QByteArray::number(row));
      out.append(hour.toLatin1());
      out.append("\">");
      pos += 23;
      if (pos > n - 1) break;
    }
    if (Match(source, pos, "img src=")) {
      // Skips "img src=", the quote and the leading slash: "/images/mark/koe.gif" is listed as
      // images/mark/koe.gif and written as ../image/koe.gif.
      qsizetype k = pos + 10;
      bool closed = false;
      while (k < n) {
        if (source[k] == '"') {
          closed = true;
          break;
        }
        if (source[k] == '\0') break;
        ++k;
      }
      if (closed) {
        QByteArray address = source.mid(pos + 10, k - (pos + 10));
        AddListboxNo(list, SjisToUnicode(address));
        // pos stops on the closing quote, which the append below copies.
        pos = k;
        while (address.contains('/')) address = address.mid(address.indexOf('/') + 1);
        out.append("IMG SRC=\"../image/");
        out.append(address);
      }
    }
    if (source[pos] != '\0') out.append(source[pos]);
  }
  return out;
}

}  // namespace convert_reference
