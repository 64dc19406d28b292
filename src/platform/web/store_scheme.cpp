#include "store_scheme.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <algorithm>

#include "japan_clock.h"
#include "program_folder.h"
#include "settings.h"
#include "store_guard.h"
#include "store_naming.h"
#include "store_search_page.h"

namespace {

QString StoreFolderPath(const QString &folder) {
  return QDir::cleanPath(QFileInfo(ProgramPath(folder)).absoluteFilePath());
}

QString Esc(const QString &text) { return text.toHtmlEscaped(); }

// The media of a page file as the lists name it; a media digit the program does not import
// is named by its number.
QString MediaText(const PageFileParts &page) {
  const QString name = MediaName(page.media, page.page);
  return name.isEmpty() ? QStringLiteral("媒体") + QString::number(page.media) : name;
}

QString LinkHref(const QUrl &url) { return Esc(QString::fromLatin1(url.toEncoded())); }

QByteArray Page(const QString &title, const QString &body) {
  QString html = QStringLiteral(
                     "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
                     "<title>%1</title><style>"
                     "body{font-family:sans-serif;margin:1em 2em}"
                     "table{border-collapse:collapse}"
                     "th,td{padding:2px 10px;text-align:left;border-bottom:1px solid #ddd}"
                     "td.n{text-align:right}"
                     "nav a{margin-right:1.5em}"
                     "</style></head><body>\n")
                     .arg(Esc(title)) +
                 body + QStringLiteral("\n</body></html>\n");
  return html.toUtf8();
}

QString NavLinks() {
  return QStringLiteral("<nav><a href=\"%1\">ホーム</a><a href=\"%2\">番組表ファイルの一覧</a>"
                        "<a href=\"%3\">画像ファイルの一覧</a></nav>\n")
      .arg(LinkHref(QUrl(StoreHomeAddress())), LinkHref(StoreUrl(kHtmlFolderName, QString())),
           LinkHref(StoreUrl(kImageFolderName, QString())));
}

QFileInfoList FilesOf(const QString &folder) {
  QDir dir(StoreFolderPath(folder));
  return dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const QByteArray kHtmlUtf8 = QByteArrayLiteral("text/html; charset=utf-8");

StoreReply HomePage() {
  QMap<QDate, QStringList> byDate;  // pages of each broadcast date
  QStringList others;
  for (const QFileInfo &fi : FilesOf(kHtmlFolderName)) {
    if (const std::optional<PageFileParts> page = ReadPageFileName(fi.fileName()))
      byDate[page->date].append(fi.fileName());
    else
      others.append(fi.fileName());
  }
  QString body = QStringLiteral("<h1>Kanvuro</h1>\n") + NavLinks();
  if (byDate.isEmpty() && others.isEmpty()) {
    body += QStringLiteral(
        "<p>保存されている番組表はありません。「取込む」で番組表を取り込んでください。</p>");
    return {kHtmlUtf8, Page(QStringLiteral("Kanvuro"), body), true};
  }
  const QDate today = JapanToday();
  body += QStringLiteral("<h2>保存されている番組表</h2>\n<table>\n");
  // Newest date first: today's and the coming days' listings are what one looks for.
  for (auto it = byDate.constEnd(); it != byDate.constBegin();) {
    --it;
    QString row = QStringLiteral("<tr><th>") + Esc(DateWithWeekday(it.key()));
    if (it.key() == today) row += QStringLiteral(" 今日");
    row += QStringLiteral("</th><td>");
    QStringList names = it.value();
    std::sort(names.begin(), names.end());
    QStringList links;
    for (const QString &name : names)
      links.append(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(LinkHref(StoreUrl(kHtmlFolderName, name)), Esc(MediaText(*ReadPageFileName(name)))));
    row += links.join(QStringLiteral(" ")) + QStringLiteral("</td></tr>\n");
    body += row;
  }
  body += QStringLiteral("</table>\n");
  if (!others.isEmpty()) {
    body += QStringLiteral("<h2>その他のファイル</h2>\n<ul>\n");
    for (const QString &name : others)
      body += QStringLiteral("<li><a href=\"%1\">%2</a></li>\n")
                  .arg(LinkHref(StoreUrl(kHtmlFolderName, name)), Esc(name));
    body += QStringLiteral("</ul>\n");
  }
  return {kHtmlUtf8, Page(QStringLiteral("Kanvuro"), body), true};
}

StoreReply FolderList(const QString &folder) {
  const bool pages = folder == kHtmlFolderName;
  const QString title = pages ? QStringLiteral("番組表ファイルの一覧") : QStringLiteral("画像ファイルの一覧");
  QString body = QStringLiteral("<h1>%1</h1>\n").arg(Esc(title)) + NavLinks() +
                 QStringLiteral("<p>%1</p>\n").arg(Esc(StoreFolderPath(folder) + '/'));
  const QFileInfoList files = FilesOf(folder);
  if (files.isEmpty()) {
    body += QStringLiteral("<p>ファイルはありません。</p>");
  } else {
    body += QStringLiteral("<table>\n<tr><th>ファイル名</th>");
    if (pages) body += QStringLiteral("<th>内容</th>");
    body += QStringLiteral("<th>サイズ</th><th>更新日時</th></tr>\n");
    for (const QFileInfo &fi : files) {
      body += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td>")
                  .arg(LinkHref(StoreUrl(folder, fi.fileName())), Esc(fi.fileName()));
      if (pages) {
        const std::optional<PageFileParts> page = ReadPageFileName(fi.fileName());
        body += QStringLiteral("<td>%1</td>")
                    .arg(page ? Esc(DateWithWeekday(page->date) + ' ' + MediaText(*page)) : QString());
      }
      const QDateTime modified = InJapan(fi.lastModified());
      body += QStringLiteral("<td class=\"n\">%1</td><td>%2</td></tr>\n")
                  .arg(QLocale::c().toString(fi.size()),
                       ShortDate(modified.date()) + modified.toString(QStringLiteral(" HH:mm")));
    }
    body += QStringLiteral("</table>\n");
  }
  return {kHtmlUtf8, Page(title, body), true};
}

// Whether the settings import any media (the terrestrial, BS digital or cable listings).
bool AnyMediaChosen() {
  using settings::Switch;
  for (const Switch s : {Switch::ImportTerrestrial, Switch::ImportBs, Switch::ImportCable})
    if (settings::IsOn(s, settings::Reader::Window)) return true;
  return false;
}

// A page name made without a media or cable page (the window asks for one when no media is on
// display): a digit, the eight digits of a date and ".htm". No stored page has such a name.
bool IsNameWithoutMedia(const QString &name) {
  static const QRegularExpression kName(QStringLiteral("^[0-9]([0-9]{8})\\.htm$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = kName.match(name);
  return m.hasMatch() && QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")).isValid();
}

// The line of the not-found page that tells how to get a listing page.
QString HowToGetThePage(bool mediaOnDisplay) {
  if (!AnyMediaChosen())
    return QStringLiteral("取り込む放送が選ばれていません。「設定」で地上波・BSデジタル・ケーブルテレビのどれかを選んでから、"
                          "「取込む」で番組表を取り込んでください。");
  if (!mediaOnDisplay)
    return QStringLiteral("表示する放送が選ばれていません。「VHF」「BS_D」「CATV」のボタンで放送を選んでください。");
  return QStringLiteral("「取込む」で番組表を取り込んでください。");
}

// The page for a name of html/ or image/ that the store does not hold. A listing page is named
// with its date and media, and the page says how to get it; a name that no stored page can have
// is not shown.
StoreReply NotFound(const QString &name) {
  const QString title = QStringLiteral("ページが見つかりません");
  QString body = QStringLiteral("<h1>%1</h1>\n").arg(Esc(title));
  if (const std::optional<PageFileParts> page = ReadPageFileName(name)) {
    body += QStringLiteral("<p>%1の番組表「%2」は保存されていません。</p>\n<p>%3</p>\n")
                .arg(Esc(DateWithWeekday(page->date) + ' ' + MediaText(*page)), Esc(name), Esc(HowToGetThePage(true)));
  } else if (IsNameWithoutMedia(name)) {
    body += QStringLiteral("<p>%1</p>\n").arg(Esc(HowToGetThePage(false)));
  } else if (!name.isEmpty()) {
    body += QStringLiteral("<p>「%1」は保存されていません。</p>\n").arg(Esc(name));
  } else {
    body += QStringLiteral("<p>このアドレスのファイルはありません。</p>\n");
  }
  body += NavLinks();
  return {kHtmlUtf8, Page(title, body), false};
}

// Reads one file of a store folder, provided it is a regular file that really lies in that
// folder (a symbolic link leading elsewhere is refused).
bool ReadStoreFile(const QString &folder, const QString &name, QByteArray *bytes) {
  const QString dirPath = StoreFolderPath(folder);
  const QFileInfo fi(dirPath + '/' + name);
  if (!fi.isFile()) return false;
  const QString canonicalDir = QDir(dirPath).canonicalPath();
  const QString canonicalFile = fi.canonicalFilePath();
  if (canonicalDir.isEmpty() || QFileInfo(canonicalFile).absolutePath() != canonicalDir) return false;
  QFile file(canonicalFile);
  if (!file.open(QIODevice::ReadOnly)) return false;
  *bytes = file.readAll();
  const bool ok = file.error() == QFileDevice::NoError;
  file.close();
  return ok;
}

// A picture's file is named by the text after the last "/" of its remote address, and a page
// refers to it by that text ("../image/" + name): escapes ("%E7%95%AA.gif") and a query
// ("img.cgi?id=3") in it are part of the file name. The request shows that text as the last
// path segment, still encoded, and the query; the decoded name is what the store's own links
// ask for (they encode the name) and what a reference with spaces or other characters that
// the engine encodes means. (An escape of a letter, a digit or one of "-._~" reaches the
// handler decoded already; a name holding such an escape is not found.)
bool ReadPicture(const QUrl &url, QString *name, QByteArray *bytes) {
  const QString path = url.path(QUrl::FullyEncoded);
  const QString raw = path.mid(path.lastIndexOf('/') + 1);
  QStringList candidates;
  if (url.hasQuery()) {
    const QString query = url.query(QUrl::FullyEncoded);
    candidates << raw + '?' + query << *name + '?' + query;
  }
  candidates << raw << *name;
  candidates.removeDuplicates();
  for (const QString &candidate : candidates) {
    if (candidate.contains('/') || candidate.contains('\\') || candidate.contains(QChar(0))) continue;
    if (ReadStoreFile(kImageFolderName, candidate, bytes)) {
      *name = candidate;
      return true;
    }
  }
  return false;
}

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

// The answer for a store URL before the policy of the store's pages is put in.
StoreReply MakeStoreAnswer(const QUrl &url) {
  const StoreTarget target = ParseStorePath(url.path(QUrl::FullyEncoded));
  switch (target.kind) {
    case StoreTarget::Home: return HomePage();
    case StoreTarget::HtmlList: return FolderList(kHtmlFolderName);
    case StoreTarget::ImageList: return FolderList(kImageFolderName);
    case StoreTarget::HtmlFile:
    case StoreTarget::ImageFile: {
      const QString &folder = target.kind == StoreTarget::HtmlFile ? kHtmlFolderName : kImageFolderName;
      QByteArray bytes;
      QString name = target.name;
      if (!(target.kind == StoreTarget::ImageFile ? ReadPicture(url, &name, &bytes)
                                                  : ReadStoreFile(folder, name, &bytes)))
        return NotFound(target.name);
      return {StoreMimeType(name), bytes, true};
    }
    case StoreTarget::Invalid: break;
  }
  return NotFound(QString());
}

}  // namespace

bool IsStoreUrl(const QUrl &url) { return url.scheme() == QLatin1String(kStoreScheme); }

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

StoreReply MakeStoreReply(const QUrl &url) {
  StoreReply reply = MakeStoreAnswer(url);
  // Every page of the store, stored or made here, carries the store's policy.
  if (reply.mimeType.startsWith("text/html")) reply.body = WithStorePolicy(reply.body);
  return reply;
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

void StoreSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  if (IsStoreSearchUrl(job->requestUrl())) {
    // The results page of a search, written while the search runs (store_search_page.h).
    ServeStoreSearch(job);
    return;
  }
  const StoreReply reply = MakeStoreReply(job->requestUrl());
  if (!reply.found && StoreTarget::ImageFile == ParseStorePath(job->requestUrl().path(QUrl::FullyEncoded)).kind) {
    // A missing picture is a failed load, so the page shows its broken-image place holder.
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto *buffer = new QBuffer;
  buffer->setData(reply.body);
  buffer->open(QIODevice::ReadOnly);
  connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
  job->reply(reply.mimeType, buffer);
}

QWebEngineProfile *StoreProfile() {
  static QWebEngineProfile *profile = nullptr;
  if (profile) return profile;
  // The default profile is off the record: nothing is written below the user's home, and it
  // lives as long as the program without any teardown order to keep.
  if (QWebEngineUrlScheme::schemeByName(kStoreScheme).name().isEmpty())
    qWarning("RegisterStoreScheme() was not called before the application was created");
  profile = QWebEngineProfile::defaultProfile();
  if (!profile->urlSchemeHandler(kStoreScheme))
    profile->installUrlSchemeHandler(kStoreScheme, new StoreSchemeHandler(profile));
  InstallStoreGuard(profile);
  QWebEngineSettings *settings = profile->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  return profile;
}
