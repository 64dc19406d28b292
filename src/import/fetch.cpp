/*
 * Fetches listing pages and pictures through Inet1 and measures a page by the characters of its
 * decoded text. A single page or probe is a batch of one address, whose callback moves the answer
 * into the caller's variables before the call returns. Picture addresses are first turned into
 * checked file names, which decide what is fetched and where it is written. A listing probe can
 * travel as the last entry of a picture batch.
 */
#include "fetch.h"

#include "addressing.h"
#include "inet1.h"
#include "sjis.h"

#include <set>

bool IsHttpAddress(const QString &address) { return address.startsWith(QLatin1String("http:"), Qt::CaseSensitive); }

// A float holds whole numbers exactly up to 16,777,216, so rounding cannot shift a length across
// the threshold of 20000.
float ListingLength(const QByteArray &bytes) { return float(SjisToUnicode(bytes).size()); }

bool IsListingLength(float length) { return length >= kListingThreshold; }

void FetchPagesBytes(Inet1 &inet, const QStringList &addresses, const PageDone &pageDone,
                     const Inet1::WhileWaiting &whileWaiting) {
  inet.FetchAll(addresses, pageDone, whileWaiting);
}

bool FetchPageBytes(Inet1 &inet, const QString &address, QByteArray &bytSource) {
  bytSource.clear();
  bool ok = false;
  FetchPagesBytes(inet, {address}, [&](size_t, FetchResult &page) {
    ok = page.ok;
    bytSource = std::move(page.body);
  });
  return ok;
}

ListingProbe ProbeListingPage(Inet1 &inet, const QString &address, const Inet1::WhileWaiting &whileWaiting) {
  ListingProbe probe;
  if (!IsHttpAddress(address)) return probe;
  FetchPagesBytes(
      inet, {address}, [&](size_t, FetchResult &page) { probe.page = std::move(page); }, whileWaiting);
  if (probe.page.ok) probe.length = ListingLength(probe.page.body);
  return probe;
}

float ProbeListing(Inet1 &inet, const QString &address, FetchFailure *failure) {
  const ListingProbe probe = ProbeListingPage(inet, address);
  if (failure) *failure = probe.page.failure;
  return probe.length;
}

bool IsUnreachable(FetchFailure failure) {
  return failure == FetchFailure::Refused || failure == FetchFailure::HostNotFound ||
         failure == FetchFailure::TimedOut || failure == FetchFailure::Deadline;
}

QString SiteUnreachableText() { return QStringLiteral("サイトに接続できません"); }

QString PictureFileName(const QString &address) {
  // "a/b.gif" gives "b.gif"; an address ending in "/" gives an empty name, which IsSafePictureName
  // refuses.
  const qsizetype slash = address.lastIndexOf('/');
  return slash < 0 ? address : address.mid(slash + 1);
}

bool IsSafePictureName(const QString &name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (QChar c : name) {
    if (c == '\\' || c == '/' || c.category() == QChar::Other_Control) return false;
  }
  return true;
}

QString ImageFileName(const QString &address) {
  if (!IsHttpAddress(address)) return QString();
  const QString name = PictureFileName(address);
  return IsSafePictureName(name) ? name : QString();
}

QString FetchImage(Inet1 &inet, const QString &address) {
  const QString name = ImageFileName(address);
  if (!name.isEmpty()) FetchImages(inet, {address});
  return name;
}

std::vector<FetchResult> FetchImages(Inet1 &inet, const QStringList &addresses, AtomicBatch *batch,
                                     const Inet1::WhileWaiting &whileWaiting, ProbeAhead *ahead) {
  // Walked from the end, so that of two addresses with one name the later is kept.
  QStringList urls, paths;
  std::set<QString> seen;
  const QString folder = ImageFolder();
  for (qsizetype i = addresses.size() - 1; i >= 0; --i) {
    const QString name = ImageFileName(addresses[i]);
    // An empty name is skipped before it reaches the set; insert reports false for a name already
    // taken by a later address.
    if (name.isEmpty() || !seen.insert(name).second) continue;
    // Prepending undoes the backward walk: x/a.gif, x/b.gif, y/a.gif leaves x/b.gif, y/a.gif.
    urls.prepend(addresses[i]);
    paths.prepend(folder + name);
  }
  const qsizetype pictures = urls.size();
  if (!ahead || !IsHttpAddress(ahead->address)) return inet.FetchAllToFiles(urls, paths, batch, whileWaiting);
  // The probe last, into memory; asked only if still wanted once every picture has gone out.
  urls << ahead->address;
  paths << QString();
  // The assignment is intended: for a picture's index the left side is already true, so wanted()
  // is called for the probe alone and its answer is kept in asked.
  const auto issueIf = [&](size_t i) { return qsizetype(i) < pictures || (ahead->asked = ahead->wanted()); };
  std::vector<FetchResult> results = inet.FetchAllToFiles(urls, paths, batch, whileWaiting, issueIf);
  if (ahead->asked) {
    ahead->probe.page = std::move(results.back());
    if (ahead->probe.page.ok) ahead->probe.length = ListingLength(ahead->probe.page.body);
  }
  // The probe's entry is last and is dropped even when it was not asked, so the results match the
  // pictures one to one.
  results.pop_back();
  return results;
}
