// The store scheme without an engine: which paths it serves, what it answers, and how
// addresses become URLs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include "settings.h"
#include "store_address.h"
#include "store_replies.h"
#include "program_home.h"
#include "qstring_print.h"

namespace {

bool WriteFile(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

class WebStoreSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Root() const { return dir_.path(); }
  static StoreReply Get(const char *url) { return MakeStoreReply(QUrl(QString::fromUtf8(url))); }

  ProgramHome dir_;
};

TEST(WebStorePathTest, ServesOnlyTheFoldersAndTheirFlatFiles) {
  struct Case {
    const char *path;
    StoreTarget::Kind kind;
    const char *name;
  };
  const Case cases[] = {
      {"", StoreTarget::Home, ""},
      {"/", StoreTarget::Home, ""},
      {"/html", StoreTarget::HtmlList, ""},
      {"/html/", StoreTarget::HtmlList, ""},
      {"/image/", StoreTarget::ImageList, ""},
      {"/html/1120031113.htm", StoreTarget::HtmlFile, "1120031113.htm"},
      {"/image/x.gif", StoreTarget::ImageFile, "x.gif"},
      {"/html/%E7%95%AA%20a.htm", StoreTarget::HtmlFile, "番 a.htm"},
      {"/iniTevimo.ini", StoreTarget::Invalid, ""},
      {"/html/../iniTevimo.ini", StoreTarget::Invalid, ""},
      {"/html/%2e%2e/iniTevimo.ini", StoreTarget::Invalid, ""},
      {"/html/..%2finiTevimo.ini", StoreTarget::Invalid, ""},
      {"/html/%2E%2E", StoreTarget::Invalid, ""},
      {"/html/..", StoreTarget::Invalid, ""},
      {"/html/.", StoreTarget::Invalid, ""},
      {"/html/sub/x.htm", StoreTarget::Invalid, ""},
      {"/html/a%5c..%5ciniTevimo.ini", StoreTarget::Invalid, ""},
      {"/html/a%00.htm", StoreTarget::Invalid, ""},
      {"//html/x.htm", StoreTarget::Invalid, ""},
      {"html/x.htm", StoreTarget::Invalid, ""},
      {"/settings/", StoreTarget::Invalid, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const StoreTarget t = ParseStorePath(QString::fromUtf8(c.path));
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.name, QString::fromUtf8(c.name));
  }
}

TEST(WebStoreMimeTest, PagesAndTextCarryShiftJis) {
  const std::pair<const char *, const char *> cases[] = {
      {"1120031113.htm", "text/html; charset=Shift_JIS"},
      {"A.HTML", "text/html; charset=Shift_JIS"},
      {"note.txt", "text/plain; charset=Shift_JIS"},
      {"x.gif", "image/gif"},
      {"x.JPG", "image/jpeg"},
      {"x.png", "image/png"},
      {"x.ini", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
  };
  for (const auto &[name, mime] : cases) EXPECT_EQ(StoreMimeType(name), QByteArray(mime)) << name;
}

TEST_F(WebStoreSchemeTest, AddressesBecomeStoreFileOrWebUrls) {
  const QString home = Root();
  const std::pair<QString, QString> cases[] = {
      // Local paths and file: URLs into the store become store URLs; others stay files.
      {home + "/html/1120031113.htm#L011", "kanvuro-store://local/html/1120031113.htm#L011"},
      {home + "//html//1120031113.htm#L011", "kanvuro-store://local/html/1120031113.htm#L011"},
      {home + "/./html/1120031113.htm", "kanvuro-store://local/html/1120031113.htm"},
      {home + "/html/", "kanvuro-store://local/html/"},
      {home + "/html", "kanvuro-store://local/html/"},
      {home + "/image/x.gif", "kanvuro-store://local/image/x.gif"},
      {"file://" + home + "/html/2120031113.htm#L027", "kanvuro-store://local/html/2120031113.htm#L027"},
      {"  " + home + "/html/1120031113.htm#L004\r\n", "kanvuro-store://local/html/1120031113.htm#L004"},
      {home + "/html/sub/x.htm", "file://" + home + "/html/sub/x.htm"},
      {"/etc/hosts", "file:///etc/hosts"},
      {"/tmp/a b.htm#x", "file:///tmp/a b.htm#x"},
      {"file:///etc/hosts", "file:///etc/hosts"},
      // Addresses with a scheme the view shows stay as typed.
      {"http://127.0.0.1:8470/cww/docs/yoho/s44.html", "http://127.0.0.1:8470/cww/docs/yoho/s44.html"},
      {"https://www.example.jp/tv/?d=1#top", "https://www.example.jp/tv/?d=1#top"},
      {"HTTP://www.example.jp/", "http://www.example.jp/"},
      {"kanvuro-store://local/html/1120031113.htm#L011", "kanvuro-store://local/html/1120031113.htm#L011"},
      {"kanvuro-store:///html/1120031113.htm#L011", "kanvuro-store://local/html/1120031113.htm#L011"},
      {"kanvuro-store:///", "kanvuro-store://local/"},
      {"about:blank", "about:blank"},
      // A host name without a scheme is a web address: "http://" goes in front, nothing else
      // changes.
      {"www.example.co.jp/x", "http://www.example.co.jp/x"},
      {"www.example.jp", "http://www.example.jp"},
      {"www.example.jp/tv/?d=1#top", "http://www.example.jp/tv/?d=1#top"},
      {"www.example.jp:8080/x", "http://www.example.jp:8080/x"},
      {"127.0.0.1:18562/maker/", "http://127.0.0.1:18562/maker/"},
      {"127.0.0.1/www/", "http://127.0.0.1/www/"},
      {"localhost", "http://localhost"},
      {"localhost:8470", "http://localhost:8470"},
      {"LocalHost/x", "http://localhost/x"},
      {"myhost:8080/a", "http://myhost:8080/a"},
      {"[::1]:8470/maker/", "http://[::1]:8470/maker/"},
      {"example.jp./x", "http://example.jp./x"},
      {"番組.example.jp/", "http://番組.example.jp/"},
      {"  www.example.jp/x\n", "http://www.example.jp/x"},
  };
  for (const auto &[address, expected] : cases) {
    SCOPED_TRACE(address.toStdString());
    EXPECT_EQ(AddressToUrl(address).toString(), expected);
  }
  // Text that is no address gives nothing to load: the view keeps its page.
  const QString none[] = {
      "",
      " \r\n",
      "not an address",
      "データがありません",
      "myhost",
      "myhost/x",
      "html/1120031113.htm",
      "./x.htm",
      ".example.jp",
      "example..jp/x",
      "www.example.jp:99999/",
      "www.example.jp:0/",
      "www example.jp",
      "www.example.jp\nhttp://other.jp/",
      "user@www.example.jp/",
      "::::",
      "http://",
      "https:///x",
      "javascript:void(document.title='typed')",
      "JavaScript:alert(1)",
      "javascript:80",
      "data:text/html,<title>d</title>data",
      "mailto:tv@example.jp",
      "chrome://version",
      "view-source:http://www.example.jp/",
      "c:\\Kanvuro\\html\\1120031113.htm",
  };
  for (const QString &address : none) {
    SCOPED_TRACE(address.toStdString());
    EXPECT_TRUE(AddressToUrl(address).isEmpty()) << AddressToUrl(address).toString().toStdString();
  }
  // A path that leaves the store through ".." is not a store address.
  EXPECT_EQ(AddressToUrl(home + "/html/../iniTevimo.ini").scheme(), QStringLiteral("file"));
}

// The program folder may hold "#" in its path: the fragment is what follows the last one.
TEST(WebStoreAddressTest, ProgramFolderWithHashInItsPath) {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kanvuro#C#-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const ProgramHome named(dir.path());
  ASSERT_TRUE(WriteFile(dir.path() + "/other#1.htm", "x"));
  const QString home = dir.path();
  const QString fileHome = QUrl::fromLocalFile(home).toString();
  const std::pair<QString, QString> cases[] = {
      {home + "/html/1120031113.htm#L011", "kanvuro-store://local/html/1120031113.htm#L011"},
      {home + "/html/1120031113.htm", "kanvuro-store://local/html/1120031113.htm"},
      {home + "/html/", "kanvuro-store://local/html/"},
      {home + "/image/x.gif", "kanvuro-store://local/image/x.gif"},
      {home + "/other#1.htm", fileHome + "/other%231.htm"},
      {home + "/missing.htm#L011", fileHome + "/missing.htm#L011"},
  };
  for (const auto &[address, expected] : cases) {
    SCOPED_TRACE(address.toStdString());
    EXPECT_EQ(QString::fromLatin1(AddressToUrl(address).toEncoded()), expected);
  }
}

TEST_F(WebStoreSchemeTest, ServesStoredBytesUnchangedAndReadsThemAtEachRequest) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  const QByteArray page = "<HTML><BODY>\xB1\xB2\xB3 \x95\x5C" + all + "</BODY></HTML>";

  EXPECT_FALSE(Get("kanvuro-store://local/html/1120031113.htm").found);
  ASSERT_TRUE(WriteFile(Root() + "/html/1120031113.htm", page));
  const StoreReply reply = Get("kanvuro-store://local/html/1120031113.htm#L011");
  EXPECT_TRUE(reply.found);
  EXPECT_EQ(reply.mimeType, QByteArray("text/html; charset=Shift_JIS"));
  EXPECT_EQ(reply.body, StorePolicyElement() + page);

  ASSERT_TRUE(WriteFile(Root() + "/image/x.gif", all));
  const StoreReply picture = Get("kanvuro-store://local/image/x.gif");
  EXPECT_TRUE(picture.found);
  EXPECT_EQ(picture.mimeType, QByteArray("image/gif"));
  EXPECT_EQ(picture.body, all);
  // A page that begins with the bytes of a byte-order mark has the policy element before
  // them, so that the engine keeps to the Shift-JIS of the answer; the file stays as it is.
  for (const QByteArray &mark : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFE\xFF"), QByteArray("\xFF\xFE")}) {
    const QByteArray marked = mark + "<HTML><BODY>\x94\xD4</BODY></HTML>";
    ASSERT_TRUE(WriteFile(Root() + "/html/2120031113.htm", marked));
    const StoreReply served = Get("kanvuro-store://local/html/2120031113.htm");
    EXPECT_EQ(served.body, StorePolicyElement() + marked);
    QFile file(Root() + "/html/2120031113.htm");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), marked);
  }
  // A picture named by the raw text of its remote address, escapes and query included, is
  // found from the request the engine makes for the page's reference "../image/" + name.
  const std::pair<const char *, const char *> referenced[] = {
      {"%E7%95%AA%20x.gif", "kanvuro-store://local/image/%E7%95%AA%20x.gif"},
      {"img.cgi?id=3&s=%20", "kanvuro-store://local/image/img.cgi?id=3&s=%20"},
      {"p q.gif?v=1", "kanvuro-store://local/image/p%20q.gif?v=1"},
  };
  for (const auto &[name, url] : referenced) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFile(Root() + "/image/" + QString::fromUtf8(name), name));
    const StoreReply reply = Get(url);
    EXPECT_TRUE(reply.found);
    EXPECT_EQ(reply.body, QByteArray(name));
  }
  // The page's reference "../image/%E7%95%AA.gif" means the file of that name, which the
  // folder list links as ".../image/%25E7%2595%25AA.gif"; a file named "番x.gif" is still
  // reached by its encoded name. A query never leads out of the folder, and pages are found
  // by their decoded name only.
  ASSERT_TRUE(WriteFile(Root() + "/image/%E7%95%AA.gif", "raw"));
  ASSERT_TRUE(WriteFile(Root() + "/image/番.gif", "decoded"));
  ASSERT_TRUE(WriteFile(Root() + "/image/番x.gif", "decoded x"));
  EXPECT_EQ(Get("kanvuro-store://local/image/%E7%95%AA.gif").body, QByteArray("raw"));
  EXPECT_EQ(Get("kanvuro-store://local/image/%25E7%2595%25AA.gif").body, QByteArray("raw"));
  EXPECT_EQ(Get("kanvuro-store://local/image/%E7%95%AAx.gif").body, QByteArray("decoded x"));
  EXPECT_FALSE(Get("kanvuro-store://local/image/x?/../../iniTevimo.ini").found);
  EXPECT_FALSE(Get("kanvuro-store://local/html/img.cgi?id=3&s=%20").found);
  // A picture is served as it is, whatever its first bytes.
  ASSERT_TRUE(WriteFile(Root() + "/image/m.gif", "\xEF\xBB\xBFGIF"));
  EXPECT_EQ(Get("kanvuro-store://local/image/m.gif").body, QByteArray("\xEF\xBB\xBFGIF"));
  // A page in the image folder is not a page of the html folder, and the other way round.
  EXPECT_FALSE(Get("kanvuro-store://local/html/x.gif").found);
  EXPECT_FALSE(Get("kanvuro-store://local/image/1120031113.htm").found);
}

TEST_F(WebStoreSchemeTest, NothingOutsideTheStoreIsServed) {
  const QByteArray secret = "SECRET-4711";
  ASSERT_TRUE(WriteFile(Root() + "/iniTevimo.ini", "[Main]\r\nkey=" + secret + "\r\n"));
  ASSERT_TRUE(QFile::link(Root() + "/iniTevimo.ini", Root() + "/html/link.htm"));
  ASSERT_TRUE(QFile::link("/etc/hostname", Root() + "/image/host.gif"));
  ASSERT_TRUE(QDir(Root()).mkpath("html/sub"));
  ASSERT_TRUE(WriteFile(Root() + "/html/sub/x.htm", secret));
  for (const char *url :
       {"kanvuro-store://local/iniTevimo.ini", "kanvuro-store://local/html/../iniTevimo.ini",
        "kanvuro-store://local/html/%2e%2e/iniTevimo.ini", "kanvuro-store://local/image/..%2finiTevimo.ini",
        "kanvuro-store://local/html/link.htm", "kanvuro-store://local/image/host.gif",
        "kanvuro-store://local/html/sub/x.htm", "kanvuro-store://local/html/sub",
        "kanvuro-store://local/html/%2fetc%2fhostname"}) {
    SCOPED_TRACE(url);
    const StoreReply reply = Get(url);
    EXPECT_FALSE(reply.found);
    EXPECT_FALSE(reply.body.contains(secret));
    EXPECT_TRUE(QString::fromUtf8(reply.body).contains(QStringLiteral("<title>ページが見つかりません</title>")));
  }
  // The requested name shows on the not-found page, escaped.
  const StoreReply odd = Get("kanvuro-store://local/html/%3Cb%3E.htm");
  EXPECT_TRUE(odd.body.contains("&lt;b&gt;.htm"));
  EXPECT_FALSE(odd.body.contains("<b>.htm"));
}

// The not-found page of a listing page names the page with its date and media and says in one
// line how to get it: 取込む, after choosing the media to import in 設定 when none is chosen. A
// name that no stored page can have (the window's request while no media is on display) is not
// shown; the line says to choose one.
TEST_F(WebStoreSchemeTest, NotFoundPageSaysHowToGetThePage) {
  const QString importIt = QStringLiteral("<p>「取込む」で番組表を取り込んでください。</p>");
  const QString chooseMedia = QStringLiteral("<p>取り込む放送が選ばれていません。「設定」で");
  const QString chooseButton = QStringLiteral("<p>表示する放送が選ばれていません。「VHF」「BS_D」「CATV」");
  const struct {
    bool terrestrialChosen;
    const char *url;
    QStringList shown;
    QStringList notShown;
  } cases[] = {
      {false, "kanvuro-store://local/html/1120270102.htm#L011",
       {QStringLiteral("<p>2027/01/02(土) 地上波の番組表「1120270102.htm」は保存されていません。</p>"), chooseMedia},
       {importIt}},
      {true, "kanvuro-store://local/html/3220270102.htm",
       {QStringLiteral("<p>2027/01/02(土) CATV-2の番組表「3220270102.htm」は保存されていません。</p>"), importIt},
       {chooseMedia}},
      // No media on display: the name has no media digit.
      {false, "kanvuro-store://local/html/120270102.htm#L011", {chooseMedia}, {QStringLiteral("120270102")}},
      {true, "kanvuro-store://local/html/120270102.htm#L011", {chooseButton}, {QStringLiteral("120270102"), importIt}},
      // Another name is shown as it is, without a line about listings.
      {true, "kanvuro-store://local/html/notes.htm", {QStringLiteral("<p>「notes.htm」は保存されていません。</p>")},
       {importIt, chooseMedia}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(settings::SetSwitch(settings::Switch::ImportTerrestrial, c.terrestrialChosen));
    const StoreReply reply = Get(c.url);
    EXPECT_FALSE(reply.found);
    const QString body = QString::fromUtf8(reply.body);
    EXPECT_TRUE(body.contains(QStringLiteral("<title>ページが見つかりません</title>")));
    for (const QString &text : c.shown) EXPECT_TRUE(body.contains(text)) << text.toStdString() << "\n" << body.toStdString();
    for (const QString &text : c.notShown) EXPECT_FALSE(body.contains(text)) << text.toStdString() << "\n" << body.toStdString();
  }
}

// Every HTML page of the store is served with the store's policy as its first element, after
// a doctype (which keeps the page's rendering mode); other files are served as stored.
TEST_F(WebStoreSchemeTest, HtmlPagesCarryThePolicyFirst) {
  const QByteArray policy = StorePolicyElement();
  ASSERT_TRUE(policy.startsWith("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"));
  const std::pair<QByteArray, QByteArray> pages[] = {
      {"<HTML>\r\n<HEAD>\r\n<TITLE>t</TITLE>", policy + "<HTML>\r\n<HEAD>\r\n<TITLE>t</TITLE>"},
      {"<!DOCTYPE html>\n<html>", "<!DOCTYPE html>" + policy + "\n<html>"},
      {" \r\n\t<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\r\n<HTML>",
       " \r\n\t<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">" + policy +
           "\r\n<HTML>"},
      {"\xEF\xBB\xBF<!DOCTYPE html><html>", policy + "\xEF\xBB\xBF<!DOCTYPE html><html>"},
      {"<!-- x --><!DOCTYPE html>", policy + "<!-- x --><!DOCTYPE html>"},
      {"<!DOCTYPE html", policy + "<!DOCTYPE html"},
      {"\x94\xD4\x91\x67", policy + "\x94\xD4\x91\x67"},
      {"", policy},
  };
  for (const auto &[page, served] : pages) {
    SCOPED_TRACE(page.toStdString());
    EXPECT_EQ(WithStorePolicy(page), served);
    ASSERT_TRUE(WriteFile(Root() + "/html/1120031113.htm", page));
    EXPECT_EQ(Get("kanvuro-store://local/html/1120031113.htm").body, served);
  }
  // An HTML file among the pictures, the home page, the lists and the not-found page as well.
  ASSERT_TRUE(WriteFile(Root() + "/image/x.htm", "<HTML>x</HTML>"));
  EXPECT_EQ(Get("kanvuro-store://local/image/x.htm").body, policy + "<HTML>x</HTML>");
  for (const char *url : {"kanvuro-store://local/", "kanvuro-store://local/html/", "kanvuro-store://local/image/",
                          "kanvuro-store://local/html/missing.htm", "kanvuro-store://local/settings"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(Get(url).body.startsWith("<!DOCTYPE html>" + policy + "\n<html lang=\"ja\">"));
  }
  // Pictures, text and style sheets are served as they are.
  ASSERT_TRUE(WriteFile(Root() + "/image/x.gif", "<HTML>"));
  ASSERT_TRUE(WriteFile(Root() + "/html/a.txt", "<HTML>"));
  ASSERT_TRUE(WriteFile(Root() + "/html/a.css", "<HTML>"));
  for (const char *url : {"kanvuro-store://local/image/x.gif", "kanvuro-store://local/html/a.txt",
                          "kanvuro-store://local/html/a.css"})
    EXPECT_EQ(Get(url).body, QByteArray("<HTML>")) << url;
}

TEST_F(WebStoreSchemeTest, FolderListsNameEveryFileSortedAndLinked) {
  ASSERT_TRUE(WriteFile(Root() + "/html/3220031114.htm", "b"));
  ASSERT_TRUE(WriteFile(Root() + "/html/1120031113.htm", "a"));
  ASSERT_TRUE(QDir(Root()).mkpath("html/sub"));
  ASSERT_TRUE(WriteFile(Root() + "/image/x.gif", "g"));

  const QString html = QString::fromUtf8(Get("kanvuro-store://local/html/").body);
  EXPECT_TRUE(html.contains(QStringLiteral("<title>番組表ファイルの一覧</title>")));
  const qsizetype first = html.indexOf(QStringLiteral("href=\"kanvuro-store://local/html/1120031113.htm\""));
  const qsizetype second = html.indexOf(QStringLiteral("href=\"kanvuro-store://local/html/3220031114.htm\""));
  ASSERT_GE(first, 0) << html.toStdString();
  EXPECT_GT(second, first);
  EXPECT_TRUE(html.contains(QStringLiteral("2003/11/14(金) CATV-2")));
  EXPECT_FALSE(html.contains(QStringLiteral("sub")));
  EXPECT_EQ(QString::fromUtf8(Get("kanvuro-store://local/html").body), html);
  // A temporary of a page being written (hidden) and a symbolic link are never listed.
  ASSERT_TRUE(WriteFile(Root() + "/html/.kanvuro-0123456789abcdef.tmp", "half a page"));
  ASSERT_TRUE(QFile::link(Root() + "/html/1120031113.htm", Root() + "/html/1120031115.htm"));
  const QString during = QString::fromUtf8(Get("kanvuro-store://local/html/").body);
  EXPECT_FALSE(during.contains(QStringLiteral(".kanvuro-"))) << during.toStdString();
  EXPECT_FALSE(during.contains(QStringLiteral("1120031115.htm"))) << during.toStdString();
  EXPECT_EQ(during, html);

  const QString images = QString::fromUtf8(Get("kanvuro-store://local/image/").body);
  EXPECT_TRUE(images.contains(QStringLiteral("<title>画像ファイルの一覧</title>")));
  EXPECT_TRUE(images.contains(QStringLiteral("href=\"kanvuro-store://local/image/x.gif\"")));
  EXPECT_FALSE(images.contains(QStringLiteral("1120031113.htm\"")));

  ASSERT_TRUE(QFile::remove(Root() + "/image/x.gif"));
  EXPECT_TRUE(QString::fromUtf8(Get("kanvuro-store://local/image/").body).contains(QStringLiteral("ファイルはありません。")));
}

// File names are text of the generated pages, never markup, and their links are encoded.
TEST_F(WebStoreSchemeTest, FileNamesInListsAndHomePageAreEscaped) {
  const QString names[] = {
      QStringLiteral("<img src=x onerror=alert(1)>.htm"),
      QStringLiteral("a\"onmouseover=\"alert(1).htm"),
      QStringLiteral("b'&amp;<i>.htm"),
      QStringLiteral("c#d?e%41 f.htm"),
  };
  for (const QString &name : names) {
    ASSERT_TRUE(WriteFile(Root() + "/html/" + name, "x"));
    ASSERT_TRUE(WriteFile(Root() + "/image/" + name, "x"));
  }
  for (const char *url : {"kanvuro-store://local/", "kanvuro-store://local/html/", "kanvuro-store://local/image/"}) {
    SCOPED_TRACE(url);
    const QString page = QString::fromUtf8(Get(url).body);
    EXPECT_FALSE(page.contains(QStringLiteral("<img"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<i>")));
    EXPECT_FALSE(page.contains(QStringLiteral("\"onmouseover")));
    for (const QString &name : names) {
      SCOPED_TRACE(name.toStdString());
      // Shown escaped, linked by its encoded name, and the link leads back to the file.
      EXPECT_TRUE(page.contains(QStringLiteral(">") + name.toHtmlEscaped() + QStringLiteral("</a>")));
      const QString folder = QString::fromLatin1(url).endsWith(QLatin1String("image/")) ? "image" : "html";
      const QUrl link = StoreUrl(folder, name);
      EXPECT_TRUE(page.contains(QStringLiteral("href=\"") + QString::fromLatin1(link.toEncoded()) + '"'));
      const StoreTarget target = ParseStorePath(link.path(QUrl::FullyEncoded));
      EXPECT_EQ(target.name, name);
      EXPECT_TRUE(MakeStoreReply(link).found);
    }
  }
}

TEST_F(WebStoreSchemeTest, HomePageGroupsPagesByDateNewestFirst) {
  const QString empty = QString::fromUtf8(Get("kanvuro-store://local/").body);
  EXPECT_TRUE(empty.contains(QStringLiteral("<title>Kanvuro</title>")));
  EXPECT_TRUE(empty.contains(QStringLiteral("保存されている番組表はありません")));

  for (const char *name : {"1120031113.htm", "2120031113.htm", "3220031113.htm", "1120031114.htm", "notes.htm"})
    ASSERT_TRUE(WriteFile(Root() + "/html/" + name, "x"));
  const QString home = QString::fromUtf8(Get("kanvuro-store://local/").body);
  EXPECT_FALSE(home.contains(QStringLiteral("保存されている番組表はありません")));
  const qsizetype day14 = home.indexOf(QStringLiteral("2003/11/14(金)"));
  const qsizetype day13 = home.indexOf(QStringLiteral("2003/11/13(木)"));
  ASSERT_GE(day14, 0) << home.toStdString();
  EXPECT_GT(day13, day14);
  // The row of the 13th links each of its media.
  const QString row13 = home.mid(day13, home.indexOf(QStringLiteral("</tr>"), day13) - day13);
  EXPECT_TRUE(row13.contains(QStringLiteral("<a href=\"kanvuro-store://local/html/1120031113.htm\">地上波</a>")));
  EXPECT_TRUE(row13.contains(QStringLiteral("<a href=\"kanvuro-store://local/html/2120031113.htm\">BSデジタル</a>")));
  EXPECT_TRUE(row13.contains(QStringLiteral("<a href=\"kanvuro-store://local/html/3220031113.htm\">CATV-2</a>")));
  EXPECT_FALSE(row13.contains(QStringLiteral("1120031114")));
  // A file without the page name form is still reachable.
  EXPECT_TRUE(home.contains(QStringLiteral("kanvuro-store://local/html/notes.htm")));
}

TEST_F(WebStoreSchemeTest, FileStampFollowsTheStoredPage) {
  const QUrl url("kanvuro-store://local/html/1120031113.htm#L011");
  EXPECT_EQ(StoreFileStamp(url), QStringLiteral("missing"));
  ASSERT_TRUE(WriteFile(Root() + "/html/1120031113.htm", "a"));
  const QString first = StoreFileStamp(url);
  EXPECT_NE(first, QStringLiteral("missing"));
  EXPECT_EQ(StoreFileStamp(QUrl("kanvuro-store://local/html/1120031113.htm#L020")), first);
  ASSERT_TRUE(WriteFile(Root() + "/html/1120031113.htm", "ab"));
  EXPECT_NE(StoreFileStamp(url), first);
  EXPECT_TRUE(StoreFileStamp(QUrl("http://example.jp/1120031113.htm")).isEmpty());
  EXPECT_TRUE(StoreFileStamp(QUrl("kanvuro-store://local/html/")).isEmpty());
}

}  // namespace
