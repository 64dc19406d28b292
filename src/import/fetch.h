#pragma once
// The import's small operations on the network: a listing page as bytes, the probe of a
// listing page's length, and a picture into the local image folder. (SearchFile, the fourth,
// lives in files.h.)
#include "inet1.h"

#include <QByteArray>
#include <QString>

// The listing size threshold that callers compare a probe's answer with.
inline constexpr float kListingThreshold = 20000;

// Empties bytSource and fills it with the body of the answer, byte for byte. False (and
// bytSource empty) when the fetch failed outright; an HTTP error answer is an ordinary answer.
bool FetchPageBytes(Inet1 &inet, const QString &address, QByteArray &bytSource);

// The length in characters of the page's Shift-JIS text (a double-byte character counts once,
// an invalid byte counts as one replacement character). 0 without any network access when the
// address does not begin with exactly "http:"; 0 when the fetch fails outright (*failure then
// says why when given; it is None otherwise).
float ProbeListing(Inet1 &inet, const QString &address, FetchFailure *failure = nullptr);

// The measure ProbeListing applies to a page's bytes.
float ListingLength(const QByteArray &bytes);

// Failures that say the listings site cannot be reached at all (nothing accepts the connection,
// the host is unknown, or nothing comes back), as opposed to a site that answers badly.
bool IsUnreachable(FetchFailure failure);
// Dates in a row that fail so before the import run and the survey stop asking the site.
inline constexpr int kUnreachableInARow = 2;
// What the window shows when they have stopped: "サイトに接続できません".
QString SiteUnreachableText();

// The picture file name of an address: the text after its last "/".
QString PictureFileName(const QString &address);

// Whether a picture file name can be used as a file of the image folder: not empty, not "."
// or "..", and free of "\" and of control characters (NUL included).
bool IsSafePictureName(const QString &name);

// Fetches the picture into ImageFolder() + its file name, on every call, replacing an older copy
// only when the new one arrived whole. Returns the name; empty when the address does not begin
// with "http:" or the name is not safe (nothing is fetched then). A failed fetch is silent.
QString FetchImage(Inet1 &inet, const QString &address);
