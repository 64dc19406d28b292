#include "store_replies.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

#include "files.h"
#include "japan_clock.h"
#include "settings.h"
#include "store_address.h"
#include "store_naming.h"

namespace {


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

// The files of a store folder by the one listing rule (files.h), by name.
QFileInfoList FilesOf(const QString &folder) {
  const QString path = StoreFolderPath(folder);
  QStringList names = ListOrdinaryFiles(path);
  names.sort();
  QFileInfoList files;
  for (const QString &name : names) files << QFileInfo(path + u'/' + name);
  return files;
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

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

QByteArray StorePolicyElement() {
  return QByteArrayLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src ") +
         kStoreScheme + QByteArrayLiteral(": data:; style-src 'unsafe-inline'; form-action 'none'\">");
}

QByteArray WithStorePolicy(const QByteArray &page) {
  qsizetype at = 0;
  while (at < page.size() && IsAsciiSpace(page.at(at))) ++at;
  if (page.mid(at, 9).compare("<!doctype", Qt::CaseInsensitive) == 0) {
    const qsizetype end = page.indexOf('>', at);
    if (end >= 0) return page.left(end + 1) + StorePolicyElement() + page.mid(end + 1);
  }
  return StorePolicyElement() + page;
}

StoreReply MakeStoreReply(const QUrl &url) {
  StoreReply reply = MakeStoreAnswer(url);
  // Every page of the store, stored or made here, carries the store's policy.
  if (reply.mimeType.startsWith("text/html")) reply.body = WithStorePolicy(reply.body);
  return reply;
}
