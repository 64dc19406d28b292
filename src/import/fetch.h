#pragma once
// The import's small operations on the network: a listing page as bytes, the probe of a
// listing page's length, and a picture into the local image folder, each also in the batch
// form that the media import uses to have several on their way at once. The conventions they
// carry live here and nowhere else: the "http:" test, the text length as the measure of a
// listing page and its threshold, the picture's file name and its safety. (SearchFile, the
// fourth operation, lives in files.h.)
#include "inet1.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Whether an address may be asked at all: it begins with exactly "http:" (case-sensitive).
bool IsHttpAddress(const QString &address);

// ---- listing pages ------------------------------------------------------------------------

// The listing size threshold that callers compare a probe's answer with.
inline constexpr float kListingThreshold = 20000;

// The measure ProbeListing applies to a page's bytes: the length in characters of its
// Shift-JIS text (a double-byte character counts once, an invalid byte counts as one
// replacement character).
float ListingLength(const QByteArray &bytes);

// The media import's comparison: a page of kListingThreshold characters or more is a listing
// (a probe's answer lets its date through, a slot page may be stored).
bool IsListingLength(float length);

// Empties bytSource and fills it with the body of the answer, byte for byte. False (and
// bytSource empty) when the fetch failed outright; an HTTP error answer is an ordinary answer.
bool FetchPageBytes(Inet1 &inet, const QString &address, QByteArray &bytSource);

// FetchPageBytes for several addresses at once (Inet1::kMaxInFlight of them on their way).
// pageDone(i, page) is called for each address in their order, as soon as its answer and those
// of all before it are complete (inside the wait, so the caller can show what comes next while
// the later pages arrive): page.body holds the bytes exactly as received and may be taken; when
// the fetch failed outright it is empty, page.ok is false and page.failure says why. pageDone
// must not start another fetch. whileWaiting, when given, runs once the pages are on their way
// (Inet1::FetchAll).
using PageDone = std::function<void(size_t index, FetchResult &page)>;
void FetchPagesBytes(Inet1 &inet, const QStringList &addresses, const PageDone &pageDone,
                     const Inet1::WhileWaiting &whileWaiting = {});

// What a probe found.
struct ListingProbe {
  float length = 0;  // ListingLength of the page, 0 when the address was not asked or the fetch failed
  FetchResult page;  // the answer and its bytes; not ok, with no failure, when the address was not asked
};

// Probes the page: 0 without any network access when the address does not begin with "http:",
// else the length of the answer. The page's bytes come with it, so that a caller whose first
// slot page has the probe's address can take them as that page. whileWaiting runs while the probe
// is on its way (not at all when the address is not asked).
ListingProbe ProbeListingPage(Inet1 &inet, const QString &address, const Inet1::WhileWaiting &whileWaiting = {});

// The length alone: 0 when the address is not asked or the fetch fails outright (*failure then
// says why when given; it is None otherwise).
float ProbeListing(Inet1 &inet, const QString &address, FetchFailure *failure = nullptr);

// ---- the site as a whole ------------------------------------------------------------------

// Failures that say the listings site cannot be reached at all (nothing accepts the connection,
// the host is unknown, nothing comes back, or an answer does not come whole within its deadline:
// a site that trickles holds each date for the whole deadline), as opposed to a site that
// answers badly.
bool IsUnreachable(FetchFailure failure);
// Dates in a row that fail so before the import run and the survey stop asking the site.
inline constexpr int kUnreachableInARow = 2;
// What the window shows when they have stopped: "サイトに接続できません".
QString SiteUnreachableText();

// ---- pictures -----------------------------------------------------------------------------

// The picture file name of an address: the text after its last "/".
QString PictureFileName(const QString &address);

// Whether a picture file name can be used as a file of the image folder: not empty, not "."
// or "..", and free of "/", "\" and of control characters (NUL included).
bool IsSafePictureName(const QString &name);

// The name under which FetchImage stores the picture of an address: its picture file name when
// the address begins with "http:" and the name is safe, else empty (nothing is fetched then).
QString ImageFileName(const QString &address);

// Fetches the picture into ImageFolder() + its file name, on every call, replacing an older copy
// only when the new one arrived whole. Returns ImageFileName(address). A failed fetch is silent.
QString FetchImage(Inet1 &inet, const QString &address);

// FetchImage for several addresses at once (Inet1::kMaxInFlight of them on their way). Each
// local file is fetched once: when two addresses share a file name, the later one is fetched,
// whose copy fetching them one after another would leave on disk. Returns the results of the
// fetches made, in the order of their addresses (the caller tells from them which pictures
// could not be written, or that a stop ended the batch). With a batch, the pictures that arrived
// whole are handed to it uncommitted (Inet1::FetchAllToFiles), for the caller to commit.
// whileWaiting runs once the pictures are on their way.
//
// With `ahead`, one more address is probed in the same batch, after every picture, so that it
// takes a connection the pictures leave free: the probe of the date that comes next. It goes out
// only when ahead->wanted() still says so at that moment; ahead->asked tells whether it did,
// ahead->probe is then its answer (as ProbeListingPage gives it). It is not among the results.
struct ProbeAhead {
  QString address;
  std::function<bool()> wanted;
  bool asked = false;
  ListingProbe probe;
};
std::vector<FetchResult> FetchImages(Inet1 &inet, const QStringList &addresses, AtomicBatch *batch = nullptr,
                                     const Inet1::WhileWaiting &whileWaiting = {}, ProbeAhead *ahead = nullptr);
