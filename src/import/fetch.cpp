#include "fetch.h"

#include "addressing.h"
#include "inet1.h"
#include "sjis.h"

bool FetchPageBytes(Inet1 &inet, const QString &address, QByteArray &bytSource) {
  bytSource.clear();
  FetchResult r = inet.FetchBytes(address);
  if (!r.ok) return false;
  bytSource = std::move(r.body);
  return true;
}

float ListingLength(const QByteArray &bytes) { return float(SjisToUnicode(bytes).size()); }

float ProbeListing(Inet1 &inet, const QString &address, FetchFailure *failure) {
  if (failure) *failure = FetchFailure::None;
  if (!address.startsWith(QLatin1String("http:"), Qt::CaseSensitive)) return 0;
  const FetchResult r = inet.FetchBytes(address);
  if (!r.ok) {
    if (failure) *failure = r.failure;
    return 0;
  }
  return ListingLength(r.body);
}

bool IsUnreachable(FetchFailure failure) {
  return failure == FetchFailure::Refused || failure == FetchFailure::HostNotFound ||
         failure == FetchFailure::TimedOut;
}

QString SiteUnreachableText() { return QStringLiteral("サイトに接続できません"); }

QString PictureFileName(const QString &address) {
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

QString FetchImage(Inet1 &inet, const QString &address) {
  if (!address.startsWith(QLatin1String("http:"), Qt::CaseSensitive)) return QString();
  const QString name = PictureFileName(address);
  if (!IsSafePictureName(name)) return QString();
  inet.FetchToFile(address, ImageFolder() + name);
  return name;
}
