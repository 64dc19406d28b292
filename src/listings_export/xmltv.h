#pragma once
// The stored programmes as an XMLTV document, the listings format that media centres, PVR back
// ends and EPG tools read (xmltv.dtd of xmltv-util), in UTF-8.
//
// - One <channel> per station of each media and cable page, its id ChannelId() and one
//   <display-name lang="ja"> with the station's name; in media and page order, and within a page
//   in the order the stations first appear in its pages.
// - One <programme> per programme (stored_listings.h) with start and stop as Japan's time
//   ("20261221011000 +0900" for 25:10 of 20 December), <title lang="ja">, <desc lang="ja"> when
//   it has a description; the programmes of a channel follow the channel's in time order.
//   Programmes of a station that start together share their slot (clumpidx "0/2", "1/2").
// - The marks where XMLTV has an element for them, compared without regard to width and case:
//     字 字幕                 <subtitles type="teletext"/>
//     手話 手                 <subtitles type="deaf-signed"/>
//     再                      <previously-shown/>
//     新                      <new/>
//     初                      <premiere/>
//     二 二か国語 二ヶ国語     <audio><stereo>bilingual</stereo></audio>
//     S ステ ステレオ          <audio><stereo>stereo</stereo></audio>  (bilingual wins over it)
//     SS 5.1 サラウンド        <audio><stereo>surround</stereo></audio>
//     HV HD ハイビジョン       <video><quality>HDTV</quality></video>
//     ワイド                  <video><aspect>16:9</aspect></video>
//   iEPG (a link to a reservation file, not a property of the programme) is left out; every
//   other mark (ﾃﾞｰﾀ, 音声, 生, 解, 多, 終 and the like) becomes a <category lang="ja"> of the
//   mark in Unicode form KC (ﾃﾞｰﾀ as データ).
// - Text is escaped (& < > and in attributes "); characters that XML cannot hold (control
//   characters but tab and line feed, unpaired surrogates, U+FFFE, U+FFFF) and U+FFFD (bytes of a
//   page that were no Shift-JIS) become 〓 (U+3013, the substitute mark of Japanese print).
#include "stored_listings.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The <programme> elements of one page's programmes, by station: the stations in the order they
// first appear among the programmes, each station's programmes in time order.
struct XmltvStationPart {
  QString station;
  QByteArray programmes;  // the elements, each line indented and ended
  int count = 0;
};
std::vector<XmltvStationPart> XmltvPageParts(const std::vector<ListedProgramme> &programmes);

// The whole document from the parts of the pages, in pieces to be written one after another (the
// parts' bytes are shared, not copied); pages[i] and parts[i] belong together, and the pages are
// in media, page and date order (ListStoredPages). channels and programmes, when given, receive
// the numbers written.
std::vector<QByteArray> XmltvDocument(const std::vector<StoredPageName> &pages,
                                      const std::vector<std::vector<XmltvStationPart>> &parts,
                                      int *channels = nullptr, qint64 *programmes = nullptr);

// The pieces as one array.
QByteArray Joined(const std::vector<QByteArray> &pieces);

// The stored listings of the program folder in a range as one XMLTV document: the pages are read
// and their parts made on several threads.
struct XmltvListings {
  StorePageList::Status status = StorePageList::Listed;
  QString message;     // for the user, when the store could not be listed
  std::vector<QByteArray> document;  // in pieces (XmltvDocument); none when no programme was found
  int channels = 0;
  qint64 programmes = 0;
  int unreadablePages = 0;
  int linkedPages = 0;
};
XmltvListings BuildXmltv(const ListingsRange &range);
