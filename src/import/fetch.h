#pragma once
// The import's small operations on the network: a listing page as bytes, the probe of a
// listing page's length, and a picture into the local image folder. (SearchFile, the fourth,
// lives in files.h.)
#include <QByteArray>
#include <QString>

class Inet1;

// The listing size threshold that callers compare a probe's answer with.
inline constexpr float kListingThreshold = 20000;

// Empties bytSource and fills it with the body of the answer, byte for byte. False (and
// bytSource empty) when the fetch failed outright; an HTTP error answer is an ordinary answer.
bool FetchPageBytes(Inet1 &inet, const QString &address, QByteArray &bytSource);

// The length in characters of the page's Shift-JIS text (a double-byte character counts once,
// an invalid byte counts as one replacement character). 0 without any network access when the
// address does not begin with exactly "http:"; 0 when the fetch fails outright (*failed is then
// set to true when given).
float ProbeListing(Inet1 &inet, const QString &address, bool *failed = nullptr);

// The measure ProbeListing applies to a page's bytes.
float ListingLength(const QByteArray &bytes);

// The picture file name of an address: the text after its last "/".
QString PictureFileName(const QString &address);

// Whether a picture file name can be used as a file of the image folder: not empty, not "."
// or "..", and free of "\" and of control characters (NUL included).
bool IsSafePictureName(const QString &name);

// Fetches the picture into ImageFolder() + its file name, on every call, replacing an older copy
// only when the new one arrived whole. Returns the name; empty when the address does not begin
// with "http:" or the name is not safe (nothing is fetched then). A failed fetch is silent.
QString FetchImage(Inet1 &inet, const QString &address);
