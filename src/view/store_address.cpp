#include "store_address.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include "program_folder.h"

namespace {

// A local path into html/ or image/ as its store URL; an invalid URL when it is outside.
QUrl StoreUrlOfLocalPath(const QString &path, const QString &fragment) {
  const QString clean = QDir::cleanPath(path);
  for (const QString &folder : {kHtmlFolderName, kImageFolderName}) {
    const QString dir = StoreFolderPath(folder);
    if (clean == dir) return StoreUrl(folder, QString());
    if (clean.startsWith(dir + '/')) {
      const QString name = clean.mid(dir.size() + 1);
      if (!name.contains('/')) return StoreUrl(folder, name, fragment);
    }
  }
  return {};
}

// The scheme an address begins with, as far as the view cares.
enum class Scheme { None, Store, File, Web, About, Other };

Scheme SchemeOf(const QString &text) {
  static const QRegularExpression kScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
  const QRegularExpressionMatch m = kScheme.match(text);
  if (!m.hasMatch()) return Scheme::None;
  const QString scheme = m.captured(1).toLower();
  if (scheme == QLatin1String(kStoreScheme)) return Scheme::Store;
  if (scheme == QLatin1String("file")) return Scheme::File;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return Scheme::Web;
  if (scheme == QLatin1String("about")) return Scheme::About;
  if (scheme == QLatin1String("javascript") || scheme == QLatin1String("data")) return Scheme::Other;
  // "www.example.jp:8080/x" and "localhost:8470" begin like a scheme, but what follows the
  // colon is a port: a host name, not a scheme.
  static const QRegularExpression kPort(QStringLiteral("^[^:]*:[0-9]+(?:[/?#]|$)"));
  if (kPort.match(text).hasMatch()) return Scheme::None;
  return Scheme::Other;
}

// Whether a text without a scheme begins with a host name: one with a dot ("www.example.jp",
// "127.0.0.1"), "localhost", an address in brackets ("[::1]"), or any name with a port
// ("myhost:8080"); then nothing or a path, query or fragment.
bool ReadsAsHost(const QString &text) {
  static const QRegularExpression kHost(QStringLiteral(
      "^(\\[[0-9A-Fa-f:.]+\\]|[^\\s/?#:@\\[\\]\\\\]+)(?::([0-9]{1,5}))?(?:[/?#].*)?$"));
  const QRegularExpressionMatch m = kHost.match(text);
  if (!m.hasMatch()) return false;
  const QString host = m.captured(1);
  if (m.hasCaptured(2)) {
    const int port = m.captured(2).toInt();
    if (port < 1 || port > 65535) return false;
  }
  if (host.startsWith('[')) return true;
  // No empty label: ".jp", "example..jp" (a closing dot is the root's and allowed).
  const QString labels = host.endsWith('.') ? host.chopped(1) : host;
  if (labels.isEmpty() || labels.split('.').contains(QString())) return false;
  return labels.contains('.') || m.hasCaptured(2) || labels.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool IsStoreUrl(const QUrl &url) { return url.scheme() == QLatin1String(kStoreScheme); }

QString StoredPageFile(const QUrl &url) {
  if (!IsStoreUrl(url)) return QString();
  const StoreTarget target = ParseStorePath(url.path(QUrl::FullyEncoded));
  return target.kind == StoreTarget::HtmlFile ? target.name : QString();
}

StoreTarget ParseStorePath(const QString &encodedPath) {
  // Decoding first makes "%2e%2e" and "%2f" count as what they stand for.
  const QString path = QUrl::fromPercentEncoding(encodedPath.toUtf8());
  if (path.isEmpty() || path == QLatin1String("/")) return {StoreTarget::Home, {}};
  if (path.contains(QChar(0)) || path.contains('\\')) return {};
  const QStringList parts = path.split('/');
  // "/html", "/html/" and "/html/<name>" are the only forms below the root.
  if (parts.size() < 2 || parts.size() > 3 || !parts.at(0).isEmpty()) return {};
  const QString &folder = parts.at(1);
  const bool html = folder == kHtmlFolderName;
  if (!html && folder != kImageFolderName) return {};
  const QString name = parts.size() == 3 ? parts.at(2) : QString();
  if (name.isEmpty()) return {html ? StoreTarget::HtmlList : StoreTarget::ImageList, {}};
  if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
  return {html ? StoreTarget::HtmlFile : StoreTarget::ImageFile, name};
}

QByteArray StoreMimeType(const QString &fileName) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
    return QByteArrayLiteral("text/html; charset=Shift_JIS");
  if (ext == QLatin1String("txt")) return QByteArrayLiteral("text/plain; charset=Shift_JIS");
  if (ext == QLatin1String("css")) return QByteArrayLiteral("text/css; charset=Shift_JIS");
  if (ext == QLatin1String("gif")) return QByteArrayLiteral("image/gif");
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return QByteArrayLiteral("image/jpeg");
  if (ext == QLatin1String("png")) return QByteArrayLiteral("image/png");
  if (ext == QLatin1String("bmp")) return QByteArrayLiteral("image/bmp");
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  if (type.isValid() && !type.isDefault() && !type.name().startsWith(QLatin1String("text/")))
    return type.name().toLatin1();
  return QByteArrayLiteral("application/octet-stream");
}

QUrl StoreUrl(const QString &folder, const QString &name, const QString &fragment) {
  QUrl url(StoreAddress(folder, name));
  if (!fragment.isNull()) url.setFragment(fragment);
  return url;
}

QString StoreFolderPath(const QString &folder) {
  return QDir::cleanPath(QFileInfo(ProgramPath(folder)).absoluteFilePath());
}

QUrl AddressToUrl(const QString &address) {
  const QString text = address.trimmed();
  if (text.isEmpty()) return {};
  if (text.startsWith('/')) {
    // The fragment begins at the last "#": page names and hour anchors hold none, but a folder
    // on the way may ("/home/u/C#/Kanvuro/html/1120031113.htm#L011"). A text that names a store
    // folder or file only as a whole, or an existing file or folder, is taken whole.
    const qsizetype hash = text.lastIndexOf('#');
    const QString path = hash < 0 ? text : text.left(hash);
    const QString fragment = hash < 0 ? QString() : text.mid(hash + 1);
    QUrl store = StoreUrlOfLocalPath(path, fragment);
    if (store.isValid()) return store;
    if (hash < 0) return QUrl::fromLocalFile(path);
    store = StoreUrlOfLocalPath(text, QString());
    if (store.isValid()) return store;
    if (QFileInfo::exists(text)) return QUrl::fromLocalFile(text);
    QUrl file = QUrl::fromLocalFile(path);
    if (!fragment.isNull()) file.setFragment(fragment);
    return file;
  }
  // Line breaks and tabs inside the text (the box has several lines) make no address.
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
  switch (SchemeOf(text)) {
    case Scheme::Store: {
      QUrl url(text);
      // "kanvuro-store:///html/x.htm" and "kanvuro-store:/html/x.htm" name the same store.
      if (url.isValid() && url.host().isEmpty()) url.setHost(QString::fromLatin1(kStoreHost));
      return url.isValid() ? url : QUrl();
    }
    case Scheme::File: {
      const QUrl url(text);
      if (!url.isValid()) return {};
      const QUrl store = StoreUrlOfLocalPath(url.toLocalFile(), url.fragment());
      return store.isValid() ? store : url;
    }
    case Scheme::Web: {
      const QUrl url(text);
      return url.isValid() && !url.host().isEmpty() ? url : QUrl();
    }
    case Scheme::About: {
      const QUrl url(text);
      return url.isValid() ? url : QUrl();
    }
    case Scheme::Other:
      // Script, data and every other scheme the view has no business with.
      return {};
    case Scheme::None:
      break;
  }
  // Without a scheme: a host name ("www.example.co.jp/x", "127.0.0.1:18562/maker/",
  // "localhost") is a web address, as in a browser's address bar; other text is none.
  if (!ReadsAsHost(text)) return {};
  const QUrl url(QStringLiteral("http://") + text);
  return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

QString StoreFileStamp(const QUrl &url) {
  if (!IsStoreUrl(url)) return {};
  const StoreTarget target = ParseStorePath(url.path(QUrl::FullyEncoded));
  if (target.kind != StoreTarget::HtmlFile) return {};
  const QFileInfo fi(StoreFolderPath(kHtmlFolderName) + '/' + target.name);
  if (!fi.isFile()) return QStringLiteral("missing");
  return QString::number(fi.lastModified().toMSecsSinceEpoch()) + ':' + QString::number(fi.size());
}
