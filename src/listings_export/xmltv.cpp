/*
 * Turns stored programme pages into an XMLTV document kept as a list of byte pieces. BuildXmltv
 * lists the pages and has them read and rendered in parallel by XmltvPageParts, which needs
 * nothing from other pages. XmltvDocument then runs once over the results, gathers each station's
 * parts into a channel and puts the pieces in order. Both stages derive the channel id from the
 * same media, page and station, which ties the programme elements to their channel element.
 */
#include "xmltv.h"

#include "export_text.h"
#include "fold.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace {

// Appends text escaped for XML content and attribute values, in UTF-8.
void AppendEscaped(QByteArray &out, QStringView text) {
  // The callback supplies a replacement for the four markup characters and returns null for the
  // rest, leaving them to AppendConverted. Apostrophes are not replaced, so attribute values must
  // stand in double quotes.
  AppendConverted(out, text, [](char32_t c, char *p) -> char * {
    switch (c) {
      case u'&': return PutLiteral(p, "&amp;");
      case u'<': return PutLiteral(p, "&lt;");
      case u'>': return PutLiteral(p, "&gt;");
      case u'"': return PutLiteral(p, "&quot;");
      default: return nullptr;
    }
  });
}

// Fills the buffer from the last digit backwards, so short values get leading zeros (5 in two
// digits is "05") and excess high digits are dropped. The value must not be negative, and digits
// must not exceed the buffer's 8.
void AppendDigits(QByteArray &out, int value, int digits) {
  char buf[8];
  for (int k = digits - 1; k >= 0; --k, value /= 10) buf[k] = char('0' + value % 10);
  out.append(buf, digits);
}

// "YYYYMMDD" of a broadcast date and of the next day, for the times of its programmes.
struct DayDigits {
  explicit DayDigits(const QDate &date) {
    for (int k = 0; k < 2; ++k) {
      // addDays carries over month and year: 31 December 2026 gives "20261231" and "20270101".
      const QDate day = date.addDays(k);
      AppendDigits(days[k], day.year(), 4);
      AppendDigits(days[k], day.month(), 2);
      AppendDigits(days[k], day.day(), 2);
    }
  }
  QByteArray days[2];
};

// "YYYYMMDDhhmmss +0900" of a time of the broadcast date (before 48:00).
void AppendTime(QByteArray &out, const DayDigits &date, int minutes) {
  // For 25:10, minutes is 1510: 1510 / 1440 picks days[1], the remainder 70 gives hour 01, and
  // 1510 % 60 gives minute 10. Values outside 0 to 2879 would index past the two days.
  out += date.days[minutes / (24 * 60)];
  AppendDigits(out, minutes % (24 * 60) / 60, 2);
  AppendDigits(out, minutes % 60, 2);
  out += "00 +0900";
}

// What the marks of a programme say in XMLTV's elements.
struct MarkElements {
  QStringList categories;
  // These point to string literals, so nothing owns or frees them; null means that the element is
  // not written.
  const char *aspect = nullptr, *quality = nullptr, *stereo = nullptr;
  bool previouslyShown = false, premiere = false, isNew = false, teletext = false, signed_ = false;
};

enum class Mark { Teletext, Signed, Repeat, New, Premiere, Bilingual, Stereo, Surround, Hd, Wide, LeftOut };

// The marks that XMLTV has an element for, by their folded form (FoldReference).
const QHash<QString, Mark> &MarkTable() {
  // Initialisation of a local static is thread-safe in C++, which matters because the parallel
  // page workers can all arrive here first. Afterwards the table is only read.
  static const QHash<QString, Mark> table = [] {
    const std::pair<const char *, Mark> rows[] = {
        {"字", Mark::Teletext}, {"字幕", Mark::Teletext},   {"手話", Mark::Signed},     {"手", Mark::Signed},
        {"再", Mark::Repeat},   {"新", Mark::New},          {"初", Mark::Premiere},     {"二", Mark::Bilingual},
        {"二か国語", Mark::Bilingual}, {"二ヶ国語", Mark::Bilingual}, {"s", Mark::Stereo}, {"ステ", Mark::Stereo},
        {"ステレオ", Mark::Stereo}, {"ss", Mark::Surround}, {"5.1", Mark::Surround}, {"サラウンド", Mark::Surround},
        {"hv", Mark::Hd},       {"hd", Mark::Hd},           {"ハイビジョン", Mark::Hd}, {"ワイド", Mark::Wide},
        {"iepg", Mark::LeftOut},
    };
    QHash<QString, Mark> t;
    // Keys go through the same folding as the marks looked up in Classify; a key stored unfolded
    // might never match.
    for (const auto &[text, mark] : rows) t.insert(FoldReference(QString::fromUtf8(text)), mark);
    return t;
  }();
  return table;
}

// A mark as written, looked up: its element, or (Mark::LeftOut with a text) its category. A page
// has a handful of distinct marks, so each thread remembers those it has seen.
std::pair<Mark, QString> Classify(const QString &mark) {
  // One cache per thread needs no lock. It is keyed by the mark as written, so a hit saves both
  // the folding and the normalisation.
  thread_local QHash<QString, std::pair<Mark, QString>> seen;
  auto known = seen.constFind(mark);
  if (known != seen.cend()) return *known;
  const auto it = MarkTable().constFind(FoldReference(mark));
  // The category is made from the mark as written, not from its folded form, so its letter case
  // survives. A mark in the table gets an empty text, which is how ElementsOf tells the two apart.
  const std::pair<Mark, QString> c =
      it != MarkTable().cend() ? std::pair(*it, QString()) : std::pair(Mark::LeftOut, mark.normalized(QString::NormalizationForm_KC));
  seen.insert(mark, c);
  return c;
}

MarkElements ElementsOf(const QStringList &marks) {
  MarkElements e;
  for (const QString &mark : marks) {
    const auto [kind, category] = Classify(mark);
    if (!category.isEmpty()) {
      // Compared after normalisation, so half-width and full-width spellings of one mark give a
      // single category, at the place of the first.
      if (!e.categories.contains(category)) e.categories << category;
      continue;
    }
    switch (kind) {
      case Mark::Teletext: e.teletext = true; break;
      case Mark::Signed: e.signed_ = true; break;
      case Mark::Repeat: e.previouslyShown = true; break;
      case Mark::New: e.isNew = true; break;
      case Mark::Premiere: e.premiere = true; break;
      case Mark::Bilingual: e.stereo = "bilingual"; break;
      case Mark::Stereo: if (!e.stereo) e.stereo = "stereo"; break;
      // Bilingual outranks surround, and surround outranks stereo, whatever the order of the
      // marks: "SS" then "S" stays surround, as does "S" then "SS". strcmp compares the contents,
      // since equal literals need not share an address.
      case Mark::Surround: if (!e.stereo || std::strcmp(e.stereo, "stereo") == 0) e.stereo = "surround"; break;
      case Mark::Hd: e.quality = "HDTV"; break;
      case Mark::Wide: e.aspect = "16:9"; break;
      case Mark::LeftOut: break;
    }
  }
  return e;
}

// The elements after the description, in the order of the DTD.
void AppendMarks(QByteArray &out, const QStringList &marks) {
  const MarkElements e = ElementsOf(marks);
  for (const QString &c : e.categories) {
    out += "    <category lang=\"ja\">";
    AppendEscaped(out, c);
    out += "</category>\n";
  }
  if (e.aspect || e.quality) {
    out += "    <video>";
    if (e.aspect) out += QByteArray("<aspect>") + e.aspect + "</aspect>";
    if (e.quality) out += QByteArray("<quality>") + e.quality + "</quality>";
    out += "</video>\n";
  }
  if (e.stereo) out += QByteArray("    <audio><stereo>") + e.stereo + "</stereo></audio>\n";
  if (e.previouslyShown) out += "    <previously-shown/>\n";
  if (e.premiere) out += "    <premiere/>\n";
  if (e.isNew) out += "    <new/>\n";
  if (e.teletext) out += "    <subtitles type=\"teletext\"/>\n";
  if (e.signed_) out += "    <subtitles type=\"deaf-signed\"/>\n";
}

void AppendProgramme(QByteArray &out, const ListedProgramme &p, const DayDigits &date, const QByteArray &channel,
                     int clumpIndex, int clumpSize) {
  out += "  <programme start=\"";
  AppendTime(out, date, p.start);
  out += "\" stop=\"";
  AppendTime(out, date, p.end);
  out += "\" channel=\"";
  out += channel;
  // Closes the quote of the channel attribute and leaves its own value open; the next line closes
  // whichever attribute came last.
  if (clumpSize > 1) out += "\" clumpidx=\"" + QByteArray::number(clumpIndex) + '/' + QByteArray::number(clumpSize);
  out += "\">\n    <title lang=\"ja\">";
  AppendEscaped(out, p.title);
  out += "</title>\n";
  if (!p.description.isEmpty()) {
    out += "    <desc lang=\"ja\">";
    AppendEscaped(out, p.description);
    out += "</desc>\n";
  }
  AppendMarks(out, p.marks);
  out += "  </programme>\n";
}

}  // namespace

// Media, page and date are taken from a station's first programme, so all programmes passed in
// must belong to the same page and date. A station gets a part only through a programme, so no
// part is empty.
std::vector<XmltvStationPart> XmltvPageParts(const std::vector<ListedProgramme> &programmes) {
  std::vector<XmltvStationPart> parts;
  // Runs parallel to parts, with the same index for the same station. The pointers refer into the
  // caller's vector, which must stay unchanged meanwhile.
  std::vector<std::vector<const ListedProgramme *>> byStation;
  std::map<QString, size_t> index;
  for (const ListedProgramme &p : programmes) {
    // emplace leaves an existing entry alone, so the index of a station's first appearance stands
    // and parts.size() counts only for a new one.
    auto [it, added] = index.emplace(p.station, parts.size());
    if (added) {
      parts.push_back({p.station, {}, 0});
      byStation.emplace_back();
    }
    byStation[it->second].push_back(&p);
  }
  for (size_t s = 0; s < parts.size(); ++s) {
    std::vector<const ListedProgramme *> &list = byStation[s];
    // Stable, so programmes with the same start keep their input order, which decides their clump
    // index.
    std::stable_sort(list.begin(), list.end(), [](auto *a, auto *b) { return a->start < b->start; });
    if (list.empty()) continue;
    const QByteArray channel = ChannelId(list.front()->media, list.front()->page, parts[s].station).toLatin1();
    const DayDigits date(list.front()->date);
    QByteArray &out = parts[s].programmes;
    out.reserve(qsizetype(list.size()) * 1024);
    for (size_t k = 0; k < list.size();) {
      // Finds the end of a run with equal starts. Starts of 60, 60 and 90 give "0/2" and "1/2" for
      // the first two, then a run of one, written without clumpidx.
      size_t next = k + 1;
      while (next < list.size() && list[next]->start == list[k]->start) ++next;
      for (size_t j = k; j < next; ++j) AppendProgramme(out, *list[j], date, channel, int(j - k), int(next - k));
      k = next;
    }
    parts[s].count = int(list.size());
  }
  return parts;
}

std::vector<QByteArray> XmltvDocument(const std::vector<StoredPageName> &pages,
                                      const std::vector<std::vector<XmltvStationPart>> &parts, int *channels,
                                      qint64 *programmes) {
  // A channel: its station, its id, and its parts (page index, part index) in date order.
  struct Channel {
    QString station;
    QByteArray id;
    std::vector<std::pair<size_t, size_t>> parts;
  };
  std::vector<Channel> order;
  qint64 count = 0;
  // Each pass takes one run of pages with equal media and page. The run holds at least its first
  // page, so the loop advances. Pages out of order would split a run and produce the same channel
  // twice.
  for (size_t first = 0; first < pages.size();) {
    size_t last = first;
    while (last < pages.size() && pages[last].media == pages[first].media && pages[last].page == pages[first].page) ++last;
    // Made anew for each run, so a station name that occurs on two different pages gives two
    // channels.
    std::map<QString, size_t> index;  // station -> position in order
    for (size_t i = first; i < last; ++i) {
      for (size_t k = 0; k < parts[i].size(); ++k) {
        const XmltvStationPart &part = parts[i][k];
        auto [it, added] = index.emplace(part.station, order.size());
        if (added) order.push_back({part.station, ChannelId(pages[i].media, pages[i].page, part.station).toLatin1(), {}});
        order[it->second].parts.emplace_back(i, k);
        count += part.count;
      }
    }
    first = last;
  }
  if (channels) *channels = int(order.size());
  if (programmes) *programmes = count;
  QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                    "<tv generator-info-name=\"Kanvuro\">\n";
  // The channel elements all go into the first piece, because the DTD wants them ahead of the
  // programmes.
  for (const Channel &c : order) {
    head += "  <channel id=\"" + c.id + "\">\n    <display-name lang=\"ja\">";
    AppendEscaped(head, c.station);
    head += "</display-name>\n  </channel>\n";
  }
  std::vector<QByteArray> document{head};
  for (const Channel &c : order)
    for (const auto &[page, part] : c.parts) document.push_back(parts[page][part].programmes);
  document.push_back("</tv>\n");
  return document;
}

// Adds up the sizes first, so the result is allocated once instead of growing piece by piece.
QByteArray Joined(const std::vector<QByteArray> &pieces) {
  qsizetype size = 0;
  for (const QByteArray &p : pieces) size += p.size();
  QByteArray out;
  out.reserve(size);
  for (const QByteArray &p : pieces) out += p;
  return out;
}

XmltvListings BuildXmltv(const ListingsRange &range) {
  XmltvListings result;
  const StorePageList list = ListStoredPages(range);
  result.status = list.status;
  result.message = list.message;
  if (list.status != StorePageList::Listed) return result;
  // Sized before the workers start, so each writes only its own element and the vector never
  // reallocates under them; parts[i] stays matched to pages[i] whichever finishes first.
  std::vector<std::vector<XmltvStationPart>> parts(list.pages.size());
  // Atomic because several workers may count at the same time. Such pages are counted and do not
  // end the export.
  std::atomic<int> unreadable{0}, links{0};
  ForEachInParallel(list.pages.size(), [&](size_t i) {
    const ReadPageResult page = ReadStoredPage(list.folder, list.pages[i]);
    if (page.status == PageFile::Unreadable) ++unreadable;
    if (page.status == PageFile::Link) ++links;
    parts[i] = XmltvPageParts(page.programmes);
  });
  result.unreadablePages = unreadable;
  result.linkedPages = links;
  std::vector<QByteArray> document = XmltvDocument(list.pages, parts, &result.channels, &result.programmes);
  // XmltvDocument returns a head and an end tag even without programmes, so the count, not the
  // pieces, decides whether there is a document.
  if (result.programmes > 0) result.document = std::move(document);
  return result;
}
