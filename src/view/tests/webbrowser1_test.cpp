// The web view against a real engine: stored pages as Shift-JIS, the addresses it reports,
// folder lists, history, reload, focus, size, and what a stored page's scripts cannot reach.
#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <memory>

#include "page_find.h"
#include "sjis.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_scheme.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// The table rows of a stored page, one for each hour 5 to 28 with the anchor of its hour, tall
// enough that the page scrolls to any of them.
QByteArray HourRows() {
  QByteArray rows;
  for (int h = 5; h <= 28; ++h)
    rows += QByteArray("<TR><TD height=\"400\"><A NAME=\"L0") + QByteArray::number(h).rightJustified(2, '0') +
            "\"></A>" + QByteArray::number(h) + "</TD></TR>";
  return rows;
}

class WebBrowser1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.isValid());
    browser_ = std::make_unique<WebBrowser1>();
    browser_->resize(800, 600);
    browser_->show();
  }
  void TearDown() override { browser_.reset(); }

  // Navigates and waits for the load to end; false when it did not end in time.
  bool Load(const QString &address) {
    QSignalSpy spy(browser_.get(), &WebBrowser1::loadFinished);
    browser_->Navigate(address);
    return WaitLoad(spy);
  }
  static bool WaitLoad(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(kLoadTimeoutMs); }

  // Runs a script in the page and returns its result.
  QVariant Js(const QString &script) {
    const std::optional<QVariant> answer = RunScript(browser_.get(), script, kLoadTimeoutMs);
    if (!answer) ADD_FAILURE() << "no answer from: " << script.toStdString();
    return answer.value_or(QVariant());
  }
  QString BodyText() { return Js(QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }
  bool WaitForJs(const QString &condition) {
    return QTest::qWaitFor([&] { return Js(condition).toBool(); }, kLoadTimeoutMs);
  }
  // Waits until the table row that holds the anchor of that name starts at the top of the view.
  bool WaitForRowAtTop(const QString &name) {
    return WaitForJs(QStringLiteral("Math.abs(document.getElementsByName('%1')[0].closest('tr')"
                                    ".getBoundingClientRect().top) < 1")
                         .arg(name));
  }
  // Waits until the view has taken in a move within the stored page 1120031113.htm to the anchor
  // of that name (its address is the view's) and the row of the anchor starts at the top of the
  // view (the page's top for an anchor it does not hold).
  bool WaitForMoveTo(const QString &name) {
    const QUrl address(QStringLiteral("kanvuro-store://local/html/1120031113.htm#") + name);
    return QTest::qWaitFor([&] { return browser_->view()->url() == address; }, kLoadTimeoutMs) &&
           (name == QStringLiteral("L004") ? WaitForJs(QStringLiteral("window.scrollY == 0")) : WaitForRowAtTop(name));
  }

  // Clicks the middle of the element with the given id as the user does, with the mouse.
  void ClickElement(const QString &id) {
    const QVariantList r =
        Js(QStringLiteral("(function(){var b=document.getElementById('%1').getBoundingClientRect();"
                          "return [b.left+b.width/2, b.top+b.height/2];})()")
               .arg(id))
            .toList();
    ASSERT_EQ(r.size(), 2) << id.toStdString();
    QWidget *input = browser_->view()->focusProxy() ? browser_->view()->focusProxy() : browser_->view();
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(qRound(r.at(0).toDouble()), qRound(r.at(1).toDouble())));
  }

  ProgramHome store_;
  std::unique_ptr<WebBrowser1> browser_;
};

// Stored pages carry no charset declaration; they must show as Shift-JIS whatever the
// engine would guess from their bytes.
TEST_F(WebBrowser1Test, StoredPagesShowAsShiftJisWithTheirPictures) {
  struct Case {
    const char *name;
    QByteArray head;  // bytes before the page's markup
    QByteArray text;  // Shift-JIS bytes of the body text
    QString expected;
    const char *mode = "BackCompat";  // the rendering mode the page's beginning asks for
  };
  const Case cases[] = {
      // Only half-width katakana: without the charset the engine takes these bytes for GBK.
      {"1120031113.htm", {}, QByteArray("\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xDE\xDF"),
       QStringLiteral("ｱｲｳｴｵｶｷｸｹｺﾞﾟ")},
      // Kanji, hiragana and a second byte 0x5C ("表" is 0x95 0x5C).
      {"2120031113.htm", {}, QByteArray("\x94\xD4\x91\x67\x95\x5C\x82\xCC\x82\xA0\x82\xA2"),
       QStringLiteral("番組表のあい")},
      // First bytes that read as a UTF-8 byte-order mark, which the engine would follow.
      {"3120031113.htm", QByteArray("\xEF\xBB\xBF"), QByteArray("\x94\xD4\x91\x67\x95\x5C"),
       QStringLiteral("番組表")},
      // A doctype keeps the page in standards mode, the policy element of the store after it.
      {"1220031113.htm", QByteArray("<!DOCTYPE html>\r\n"), QByteArray("\x94\xD4\x91\x67"),
       QStringLiteral("番組"), "CSS1Compat"},
  };
  ASSERT_TRUE(WriteFile(store_.image("x.gif"), TinyGif()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray page = c.head + "<HTML><BODY><IMG SRC=\"../image/x.gif\">" + c.text + "</BODY></HTML>";
    ASSERT_TRUE(WriteFile(store_.html(c.name), page));
    const QDateTime written = QFileInfo(store_.html(c.name)).lastModified();

    ASSERT_TRUE(Load(store_.html(c.name) + "#L011"));
    EXPECT_EQ(Js(QStringLiteral("document.characterSet")).toString(), QStringLiteral("Shift_JIS"));
    EXPECT_EQ(Js(QStringLiteral("document.compatMode")).toString(), QLatin1String(c.mode));
    if (c.head.isEmpty() || c.head.startsWith("<!"))
      EXPECT_EQ(BodyText().trimmed(), c.expected);
    else
      EXPECT_TRUE(BodyText().trimmed().endsWith(c.expected)) << BodyText().toStdString();
    EXPECT_TRUE(WaitForJs(QStringLiteral(
        "(function(){var i=document.images[0];return i.complete&&i.naturalWidth>0;})()")));
    EXPECT_EQ(Js(QStringLiteral("document.images[0].src")).toString(),
              QStringLiteral("kanvuro-store://local/image/x.gif"));

    // Display leaves the stored bytes as they were.
    EXPECT_EQ(ReadFile(store_.html(c.name)), page);
    EXPECT_EQ(QFileInfo(store_.html(c.name)).lastModified(), written);
  }
}

// A picture's file is named by the raw text after the last "/" of its remote address, and the
// page refers to it by that text: escapes and a query in it belong to the name.
TEST_F(WebBrowser1Test, PicturesNamedByTheRawTextOfTheirAddress) {
  const char *names[] = {"%E7%95%AA%20a.gif", "img.cgi?id=3&amp;s=%20", "plain.gif"};
  for (const char *name : names)
    ASSERT_TRUE(WriteFile(store_.image(QString::fromUtf8(name).replace("&amp;", "&")), TinyGif()));
  QByteArray page = "<HTML><BODY>";
  for (const char *name : names) page += QByteArray("<IMG SRC=\"../image/") + name + "\">";
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), page + "</BODY></HTML>"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm") + "#L011"));
  EXPECT_TRUE(WaitForJs(QStringLiteral(
      "Array.from(document.images).every(i => i.complete) && document.images.length == 3")));
  EXPECT_EQ(Js(QStringLiteral("Array.from(document.images).filter(i => i.naturalWidth > 0).length")).toInt(), 3)
      << Js(QStringLiteral("Array.from(document.images).map(i => i.src + ' ' + i.naturalWidth).join('\\n')"))
             .toString()
             .toStdString();
}

TEST_F(WebBrowser1Test, LocationUrlAndHourAnchorsOfAStoredPage) {
  const QByteArray rows = HourRows();
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY><TABLE>" + rows + "</TABLE></BODY></HTML>"));

  QSignalSpy locations(browser_.get(), &WebBrowser1::locationChanged);
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  // The window joins the folder (with its trailing separator) and the name.
  browser_->Navigate(store_.html() + "1120031113.htm#L011");
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L011"));
  ASSERT_TRUE(WaitLoad(loads));
  EXPECT_TRUE(browser_->LocationURL().endsWith(QStringLiteral("/1120031113.htm#L011")));
  EXPECT_TRUE(browser_->LocationURL().contains(QStringLiteral("#L")));
  ASSERT_FALSE(locations.isEmpty());
  EXPECT_EQ(locations.last().at(0).toString(), browser_->LocationURL());

  // The view opens at the anchor, and another hour of the same page scrolls there.
  EXPECT_TRUE(WaitForMoveTo("L011"));
  EXPECT_GT(Js(QStringLiteral("window.scrollY")).toDouble(), 1000.0);
  browser_->Navigate(store_.html() + "1120031113.htm#L020");
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L020"));
  EXPECT_TRUE(WaitForMoveTo("L020"));
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L020"));
  // The hour on display asked for again after the user scrolled away goes back to it.
  ASSERT_TRUE(Js(QStringLiteral("window.scrollTo(0, 0); window.scrollY == 0")).toBool());
  browser_->Navigate(store_.html() + "1120031113.htm#L020");
  EXPECT_TRUE(WaitForMoveTo("L020"));
  // An anchor that the page does not hold (hour 5 aims at L004) shows the page from the top,
  // also when the page is already on display further down.
  browser_->Navigate(store_.html() + "1120031113.htm#L004");
  EXPECT_TRUE(WaitForMoveTo("L004"));
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L004"));

  // The page written anew (an import ran) shows its new content at another hour.
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"),
                        "<HTML><BODY><P id=\"new\">new</P><TABLE>" + rows + "</TABLE></BODY></HTML>"));
  browser_->Navigate(store_.html() + "1120031113.htm#L013");
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.getElementById('new') != null")));
  EXPECT_TRUE(WaitForRowAtTop("L013"));
  EXPECT_TRUE(browser_->LocationURL().endsWith(QStringLiteral("/1120031113.htm#L013")));
  // Also at the hour already on display.
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"),
                        "<HTML><BODY><P id=\"newer\">newer</P><TABLE>" + rows + "</TABLE></BODY></HTML>"));
  browser_->Navigate(store_.html() + "1120031113.htm#L013");
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.getElementById('newer') != null")));
  EXPECT_TRUE(WaitForRowAtTop("L013"));
  EXPECT_EQ(Js(QStringLiteral("document.characterSet")).toString(), QStringLiteral("Shift_JIS"));
  // The end of an import asks twice in a row for the page just written ("現在", then the media
  // command): the page is loaded anew once and still shown at the hour.
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"),
                        "<HTML><BODY><P id=\"newest\">newest</P><TABLE>" + rows + "</TABLE></BODY></HTML>"));
  browser_->Navigate(store_.html() + "1120031113.htm#L020");
  browser_->Navigate(store_.html() + "1120031113.htm#L020");
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L020"));
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.getElementById('newest') != null")));
  EXPECT_TRUE(WaitForRowAtTop("L020"));
  EXPECT_GT(Js(QStringLiteral("window.scrollY")).toDouble(), 1000.0);
}

// The hour's anchor stands in the middle of its hour cell, which is as tall as the row's tallest
// programme; the view shows the row from its top, whether the page is loaded afresh, moved to
// another hour by the program or by a link of its own, or asked for the hour on display again.
// The stored bytes stay as they were.
TEST_F(WebBrowser1Test, TheRowOfTheHourStartsAtTheTopOfTheView) {
  QByteArray rows = "<TR><TD>\x8E\x9E</TD><TD>\x93\x8C\x8B\x9E</TD></TR>";  // 時, 東京
  for (int h = 5; h <= 28; ++h) {
    const QByteArray hh = QByteArray::number(h).rightJustified(2, '0');
    // A tall first row for each hour: a programme of two rows, the second row short.
    rows += "<TR><TD ROWSPAN=\"2\"><A NAME=\"L0" + hh + "\"></A>" + QByteArray::number(h) +
            "</TD><TD><DIV style=\"height:320px\">\x83\x68\x83\x89\x83\x7D " + hh +
            "</DIV></TD></TR><TR><TD><A id=\"to" + hh + "\" href=\"#L020\">20</A></TD></TR>";
  }
  const QByteArray page = "<HTML><BODY><TABLE BORDER=\"1\">" + rows + "</TABLE></BODY></HTML>";
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), page));
  ASSERT_TRUE(WriteFile(store_.html("1120031114.htm"), "<HTML><BODY>other</BODY></HTML>"));
  const auto anchorTop = [&](const QString &name) {
    return Js(QStringLiteral("document.getElementsByName('%1')[0].getBoundingClientRect().top").arg(name)).toDouble();
  };

  ASSERT_TRUE(Load(store_.html("1120031113.htm") + "#L011"));
  EXPECT_TRUE(WaitForRowAtTop("L011"));
  // The anchor itself is well down the row: the engine alone would have put it at the top.
  EXPECT_GT(anchorTop("L011"), 100.0);
  // Another hour of the page on display, from the program.
  browser_->Navigate(store_.html("1120031113.htm") + "#L015");
  EXPECT_TRUE(WaitForRowAtTop("L015"));
  // The hour on display again, after the user scrolled away.
  ASSERT_TRUE(Js(QStringLiteral("window.scrollTo(0, 40); window.scrollY == 40")).toBool());
  browser_->Navigate(store_.html("1120031113.htm") + "#L015");
  EXPECT_TRUE(WaitForRowAtTop("L015"));
  // A link of the page to another of its hours, clicked by the user.
  ASSERT_TRUE(Js(QStringLiteral("document.getElementById('to15').scrollIntoView(); true")).toBool());
  ClickElement(QStringLiteral("to15"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return browser_->LocationURL().endsWith("1120031113.htm#L020"); }, kLoadTimeoutMs));
  EXPECT_TRUE(WaitForRowAtTop("L020"));
  // From another page, afresh.
  ASSERT_TRUE(Load(store_.html("1120031114.htm")));
  ASSERT_TRUE(Load(store_.html("1120031113.htm") + "#L024"));
  EXPECT_TRUE(WaitForRowAtTop("L024"));
  EXPECT_GT(anchorTop("L024"), 100.0);

  EXPECT_EQ(ReadFile(store_.html("1120031113.htm")), page);
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('script').length")).toInt(), 0);
}

// The view's find folds as the search of the store does and marks what the page shows: a word
// split by an inline tag, not one split by a line break, a picture's alt text, nothing of a
// script or of hidden text. Its marks go again without a trace.
TEST_F(WebBrowser1Test, FindFoldsAsTheStoreSearchAndMarksWhatThePageShows) {
  ASSERT_TRUE(WriteFile(store_.image("x.gif"), TinyGif()));
  const QString page = QStringLiteral(
      "<HTML><BODY><TABLE BORDER=1>"
      "<TR><TD><A NAME=\"L005\"></A>5</TD><TD>月９ドラマ<B>「東京」</B></TD></TR>"
      "<TR><TD>ﾄﾞﾗﾏ再放送</TD><TD>ドラ<B>マ</B>特集 ＮＨＫ</TD></TR>"
      "<TR><TD>ドラ<BR>マ</TD><TD><IMG alt=\"ドラマ\" src=\"../image/x.gif\"></TD></TR>"
      "<TR><TD><SCRIPT>document.title='ドラマ'</SCRIPT><DIV style=\"display:none\">ドラマ</DIV>nhk</TD></TR>"
      "</TABLE></BODY></HTML>");
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), UnicodeToSjis(page)));
  ASSERT_TRUE(Load(store_.html("1120031113.htm")));
  const QString before = Js(QStringLiteral("document.body.innerHTML")).toString();

  struct Answer {
    int current = -1, count = -1;
  };
  const auto find = [&](const QString &text, bool step) {
    auto answer = std::make_shared<Answer>();
    const auto done = [answer](int current, int count) { *answer = {current, count}; };
    if (step)
      browser_->find()->Step(text, false, done);
    else
      browser_->find()->Find(text, false, done);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer->count >= 0; }, kLoadTimeoutMs)) << text.toStdString();
    return *answer;
  };
  const auto markedTexts = [&] {
    return Js(QStringLiteral("Array.from(document.querySelectorAll('[data-kanvuro-find]')).map(e=>e.textContent)"))
        .toStringList();
  };
  const QString pictureOutline = QStringLiteral("document.images[0].getAttribute('style') || ''");

  Answer a = find(QStringLiteral("ﾄﾞﾗﾏ"), false);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.current, 1);
  EXPECT_EQ(markedTexts(), (QStringList{QStringLiteral("ドラマ"), QStringLiteral("ﾄﾞﾗﾏ"), QStringLiteral("ドラ"),
                                        QStringLiteral("マ")}));
  EXPECT_FALSE(Js(pictureOutline).toString().isEmpty());
  // On to the next match, and round.
  for (const int next : {2, 3, 4, 1}) EXPECT_EQ(find(QStringLiteral("ﾄﾞﾗﾏ"), true).current, next);
  // Width and letter case: ＮＨＫ and nhk are one.
  a = find(QStringLiteral("NHK"), false);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(markedTexts(), (QStringList{QStringLiteral("ＮＨＫ"), QStringLiteral("nhk")}));
  EXPECT_TRUE(Js(pictureOutline).toString().isEmpty());
  EXPECT_EQ(find(QStringLiteral("見つからない"), false).count, 0);

  find(QStringLiteral("ドラマ"), false);
  browser_->find()->Clear();
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.querySelectorAll('[data-kanvuro-find]').length == 0")));
  EXPECT_EQ(Js(QStringLiteral("document.body.innerHTML")).toString(), before);
  EXPECT_TRUE(Js(pictureOutline).toString().isEmpty());
  EXPECT_EQ(Js(QStringLiteral("document.body.firstChild.rows[1].cells[0].childNodes.length")).toInt(), 1)
      << "the text node the marks split is one again";
  EXPECT_NE(browser_->LocationName(), QStringLiteral("ドラマ")) << "the page's script did not run";
}

// A bookmark keeps LocationURL and later goes there with Navigate2; the store URL of a page
// works as such, also for a file name that needs percent-encoding.
TEST_F(WebBrowser1Test, BookmarkedStoreAddressesAndOddFileNames) {
  const QByteArray rows = HourRows();
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY><TABLE>" + rows + "</TABLE></BODY></HTML>"));
  ASSERT_TRUE(WriteFile(store_.html("1120031114.htm"), "<HTML><BODY>other</BODY></HTML>"));

  // Before any other page, and from another page.
  for (const QString &first : {QString(), store_.html("1120031114.htm")}) {
    SCOPED_TRACE(first.toStdString());
    if (!first.isEmpty()) ASSERT_TRUE(Load(first));
    QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
    browser_->Navigate2(QStringLiteral("kanvuro-store://local/html/1120031113.htm#L011"));
    EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L011"));
    ASSERT_TRUE(WaitLoad(loads));
    EXPECT_TRUE(WaitForRowAtTop("L011"));
    EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L011"));
  }
  // Another hour of that page from its bookmark scrolls there.
  browser_->Navigate2(QStringLiteral("kanvuro-store://local/html/1120031113.htm#L020"));
  EXPECT_TRUE(WaitForRowAtTop("L020"));

  // File names with characters that a URL carries encoded (and markup characters, which the
  // folder list shows as text): opened from the list, then again from the reported address.
  const QString names[] = {
      QStringLiteral("番組 表%20&'\"<i>x;.htm"),
      QStringLiteral("a#b?c.htm"),
      QStringLiteral("<img src=x onerror=document.title='pwned'>.htm"),
  };
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(WriteFile(store_.html(names[i]), "<HTML><BODY>\x94\xD4 " + QByteArray::number(i) + "</BODY></HTML>"));
  for (int i = 0; i < 3; ++i) {
    const QString &name = names[i];
    SCOPED_TRACE(name.toStdString());
    const QString expected = QStringLiteral("番 ") + QString::number(i);
    ASSERT_TRUE(Load(store_.html()));
    EXPECT_EQ(browser_->LocationName(), QStringLiteral("番組表ファイルの一覧"));
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('img,i,script').length")).toInt(), 0);
    QSignalSpy opened(browser_.get(), &WebBrowser1::loadFinished);
    const QString name_js = QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(Js(QStringLiteral("(function(){var a=Array.from(document.links).find(a=>a.textContent==%1[0]);"
                                  "if(!a)return false;a.click();return true;})()")
                       .arg(name_js))
                    .toBool());
    ASSERT_TRUE(WaitLoad(opened));
    EXPECT_EQ(BodyText().trimmed(), expected);
    const QString bookmark = browser_->LocationURL();
    EXPECT_TRUE(bookmark.startsWith(QStringLiteral("kanvuro-store://local/html/"))) << bookmark.toStdString();

    ASSERT_TRUE(Load(store_.html("1120031114.htm")));
    QSignalSpy again(browser_.get(), &WebBrowser1::loadFinished);
    browser_->Navigate2(bookmark);
    ASSERT_TRUE(WaitLoad(again));
    EXPECT_EQ(BodyText().trimmed(), expected);
    EXPECT_EQ(browser_->LocationURL(), bookmark);
  }
  // The local path of such a page, as the window builds it, with an hour anchor.
  ASSERT_TRUE(Load(store_.html(names[0]) + "#L011"));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("番 0"));
  EXPECT_TRUE(browser_->LocationURL().endsWith(QStringLiteral(".htm#L011")));
}

TEST_F(WebBrowser1Test, FolderListMissingPagesAndOddAddresses) {
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY>a</BODY></HTML>"));
  ASSERT_TRUE(WriteFile(store_.html("3220031114.htm"), "<HTML><BODY>b</BODY></HTML>"));

  ASSERT_TRUE(Load(store_.html()));
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/"));
  const QString list = BodyText();
  EXPECT_TRUE(list.contains(QStringLiteral("1120031113.htm"))) << list.toStdString();
  EXPECT_TRUE(list.contains(QStringLiteral("3220031114.htm")));
  EXPECT_EQ(browser_->LocationName(), QStringLiteral("番組表ファイルの一覧"));
  // The list links to the pages.
  EXPECT_EQ(Js(QStringLiteral("Array.from(document.links).filter(a=>a.href.endsWith('/html/3220031114.htm')).length")).toInt(), 1);

  // Another local folder is shown by the engine's own file list.
  ASSERT_TRUE(QDir(store_.path()).mkpath("export"));
  ASSERT_TRUE(WriteFile(store_.path() + "/export/tvhtml.lzh", "x"));
  ASSERT_TRUE(Load(store_.path() + "/export/"));
  EXPECT_TRUE(browser_->LocationURL().startsWith(QStringLiteral("file:///")));
  EXPECT_TRUE(BodyText().contains(QStringLiteral("tvhtml.lzh")));

  // A missing page is still requested and shows the not-found page.
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  browser_->Navigate(store_.html("1120991231.htm") + "#L011");
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120991231.htm#L011"));
  ASSERT_TRUE(WaitLoad(loads));
  EXPECT_EQ(browser_->LocationName(), QStringLiteral("ページが見つかりません"));
  EXPECT_TRUE(BodyText().contains(QStringLiteral("1120991231.htm")));
  EXPECT_TRUE(browser_->LocationURL().endsWith(QStringLiteral("1120991231.htm#L011")));

  // Text that is no address, and script or data addresses, change nothing: the page on
  // display stays as it is, its stored bytes too, and nothing of them runs in it.
  ASSERT_TRUE(Load(store_.html("3220031114.htm")));
  const QString shown = browser_->LocationURL();
  const QByteArray stored = ReadFile(store_.html("3220031114.htm"));
  QSignalSpy started(browser_->view(), &QWebEngineView::loadStarted);
  for (const QString &odd : {QStringLiteral("not an address"), QStringLiteral("::::"), QStringLiteral("http://"),
                             QStringLiteral("   "), QString(), QStringLiteral("javascript:void(document.title='typed')"),
                             QStringLiteral("data:text/html,<title>d</title>data")}) {
    SCOPED_TRACE(odd.toStdString());
    browser_->Navigate(odd);
    browser_->Navigate2(odd);
    EXPECT_EQ(browser_->LocationURL(), shown);
    EXPECT_EQ(browser_->view()->url().toString(), shown);
  }
  EXPECT_EQ(Js(QStringLiteral("document.title + '|' + document.body.innerText.trim()")).toString(),
            QStringLiteral("|b"));
  EXPECT_EQ(started.count(), 0);
  EXPECT_EQ(ReadFile(store_.html("3220031114.htm")), stored);
}

// A web address that cannot be reached shows a short Japanese page that names the address and
// the cause, at that address.
TEST_F(WebBrowser1Test, UnreachableWebAddressShowsAPageNamingItAndTheCause) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString refused = QStringLiteral("http://127.0.0.1:%1/cww/docs/yoho/s13.html").arg(closed.serverPort());
  closed.close();
  const struct {
    QString address, cause;
  } cases[] = {
      {refused, QStringLiteral("原因: 接続を拒否されました（net::ERR_CONNECTION_REFUSED）")},
      {QStringLiteral("http://www.kanvuro.invalid/"),
       QStringLiteral("原因: サーバーが見つかりません（ホスト名を引けませんでした）（net::ERR_NAME_NOT_RESOLVED）")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    browser_->Navigate(c.address);
    const QString named = QStringLiteral("「") + c.address + QStringLiteral("」を表示できませんでした。");
    EXPECT_TRUE(QTest::qWaitFor([&] { return BodyText().contains(named); }, kLoadTimeoutMs)) << BodyText().toStdString();
    EXPECT_EQ(browser_->LocationName(), QStringLiteral("ページを表示できません"));
    EXPECT_TRUE(BodyText().contains(c.cause)) << BodyText().toStdString();
    EXPECT_EQ(browser_->LocationURL(), c.address);
    EXPECT_EQ(browser_->view()->url().toString(), c.address);
  }
}

TEST_F(WebBrowser1Test, HomePageWorksBeforeAnyNavigation) {
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY>a</BODY></HTML>"));
  ASSERT_TRUE(WriteFile(store_.html("3220031113.htm"), "<HTML><BODY>b</BODY></HTML>"));
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  browser_->GoHome();
  EXPECT_EQ(browser_->LocationURL(), WebBrowser1::HomeUrl());
  ASSERT_TRUE(WaitLoad(loads));
  EXPECT_EQ(browser_->LocationName(), QStringLiteral("Kanvuro"));
  const QString text = BodyText();
  EXPECT_TRUE(text.contains(QStringLiteral("2003/11/13(木)"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("地上波")));
  EXPECT_TRUE(text.contains(QStringLiteral("CATV-2")));

  // Following a link of the home page opens the stored page.
  QSignalSpy next(browser_.get(), &WebBrowser1::loadFinished);
  Js(QStringLiteral("Array.from(document.links).find(a=>a.textContent=='CATV-2').click()"));
  ASSERT_TRUE(WaitLoad(next));
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/3220031113.htm"));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("b"));
}

TEST_F(WebBrowser1Test, BackForwardAndRefresh) {
  // No history yet: ignored.
  browser_->GoBack();
  browser_->GoForward();
  browser_->Refresh2();
  EXPECT_TRUE(browser_->LocationURL().isEmpty());

  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY>first</BODY></HTML>"));
  ASSERT_TRUE(WriteFile(store_.html("1120031114.htm"), "<HTML><BODY>second</BODY></HTML>"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm") + "#L011"));
  ASSERT_TRUE(Load(store_.html("1120031114.htm") + "#L012"));

  QSignalSpy back(browser_.get(), &WebBrowser1::loadFinished);
  browser_->GoBack();
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031113.htm#L011"));
  ASSERT_TRUE(WaitLoad(back));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("first"));
  EXPECT_TRUE(browser_->LocationURL().endsWith(QStringLiteral("1120031113.htm#L011")));

  QSignalSpy forward(browser_.get(), &WebBrowser1::loadFinished);
  browser_->GoForward();
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031114.htm#L012"));
  ASSERT_TRUE(WaitLoad(forward));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("second"));

  // Reload reads the file again: a page imported anew shows.
  ASSERT_TRUE(WriteFile(store_.html("1120031114.htm"), "<HTML><BODY>\x90\x56</BODY></HTML>"));  // 新
  QSignalSpy reload(browser_.get(), &WebBrowser1::loadFinished);
  browser_->Refresh2();
  ASSERT_TRUE(WaitLoad(reload));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("新"));
  EXPECT_TRUE(browser_->LocationURL().endsWith(QStringLiteral("1120031114.htm#L012")));
}

// "<" while a page written anew is being reloaded for another hour: the page gone back to
// is not moved to that hour.
TEST_F(WebBrowser1Test, BackDuringTheReloadOfAPageWrittenAnew) {
  const QByteArray rows = HourRows();
  const QByteArray page = "<HTML><BODY><TABLE>" + rows + "</TABLE></BODY></HTML>";
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), page));
  ASSERT_TRUE(WriteFile(store_.html("1120031114.htm"), "<HTML><BODY><P id=\"b\">b</P>" + page.mid(12)));
  ASSERT_TRUE(Load(store_.html("1120031114.htm") + "#L011"));
  EXPECT_TRUE(WaitForRowAtTop("L011"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm") + "#L011"));
  EXPECT_TRUE(WaitForRowAtTop("L011"));

  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY><P id=\"new\">new</P>" + page.mid(12)));
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  browser_->Navigate(store_.html("1120031113.htm") + "#L020");
  browser_->GoBack();
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/1120031114.htm#L011"));
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.getElementById('b') != null && document.readyState == 'complete'")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return loads.count() > 0; }, kLoadTimeoutMs));
  // Still at (or about) the hour it was left at, well above the hour of the other page.
  EXPECT_GT(Js(QStringLiteral("document.getElementsByName('L020')[0].getBoundingClientRect().top")).toDouble(), 1000.0);
}

TEST_F(WebBrowser1Test, TakesFocusAndFillsItsGeometry) {
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY><DIV style=\"height:5000px\">a</DIV></BODY></HTML>"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm")));
  browser_->resize(640, 480);
  EXPECT_TRUE(QTest::qWaitFor([&] { return browser_->view()->size() == QSize(640, 480); }, kLoadTimeoutMs));
  // The focus moves from another control to the page.
  auto *other = new QLineEdit(browser_.get());
  other->show();
  other->setFocus();
  ASSERT_EQ(browser_->window()->focusWidget(), other);
  browser_->setFocus();
  QWidget *focused = browser_->window()->focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused == browser_->view() || browser_->view()->isAncestorOf(focused));
  // Keys reach the page and scroll it.
  QTest::keyClick(focused, Qt::Key_PageDown);
  EXPECT_TRUE(WaitForJs(QStringLiteral("window.scrollY > 0")));
}

// A stored page is downloaded content: its scripts do not run, and a script that ran in it all
// the same (here the test's own) reads no local file, neither through file: URLs nor through
// the store's own scheme.
TEST_F(WebBrowser1Test, StoredPageScriptsReadNoLocalFile) {
  const QByteArray secret = "SECRET-4711";
  ASSERT_TRUE(WriteFile(store_.path() + "/iniTevimo.ini", "[Main]\r\nkey=" + secret + "\r\n"));
  ASSERT_TRUE(WriteFile(store_.path() + "/outside.txt", secret));
  const QByteArray outside = QUrl::fromLocalFile(store_.path() + "/outside.txt").toEncoded();
  const QByteArray ini = QUrl::fromLocalFile(store_.path() + "/iniTevimo.ini").toEncoded();
  const QByteArray script =
      "var r = {};\n"
      "function put(k, v) { r[k] = String(v); }\n"
      "function tryFetch(k, u) {\n"
      "  try { fetch(u).then(x => x.text()).then(t => put(k, 'read:' + t), e => put(k, 'failed')); }\n"
      "  catch (e) { put(k, 'threw'); }\n"
      "}\n"
      "function tryXhr(k, u) {\n"
      "  try { var x = new XMLHttpRequest(); x.open('GET', u);\n"
      "    x.onload = () => put(k, 'read:' + x.responseText); x.onerror = () => put(k, 'failed'); x.send(); }\n"
      "  catch (e) { put(k, 'threw'); }\n"
      "}\n"
      "tryFetch('fetchFile', '" + outside + "');\n"
      "tryFetch('fetchEtc', 'file:///etc/hostname');\n"
      "tryXhr('xhrIni', '" + ini + "');\n"
      "tryXhr('xhrStoreUp', '../iniTevimo.ini');\n"
      "tryXhr('xhrStoreEnc', 'kanvuro-store://local/html/%2e%2e/iniTevimo.ini');\n"
      "tryFetch('fetchStoreRoot', 'kanvuro-store://local/iniTevimo.ini');\n"
      "tryXhr('xhrStoreList', 'kanvuro-store://local/html/');\n"
      "tryXhr('xhrStorePage', '1120031113.htm');\n"
      "function tryFrame(k, u, tag) {\n"
      "  var e = document.createElement(tag || 'iframe');\n"
      "  var read = function() { try { var d = e.contentDocument;\n"
      "      put(k, d && d.body && d.body.innerText ? 'read:' + d.body.innerText : 'empty'); } catch (x) { put(k, 'threw'); } };\n"
      "  e.onload = read; e.onerror = read;\n"
      "  if (tag) e.data = u; else e.src = u;\n"
      "  document.body.appendChild(e);\n"
      "}\n"
      "tryFrame('frameList', 'kanvuro-store://local/html/');\n"
      "tryFrame('frameHome', 'kanvuro-store://local/');\n"
      "tryFrame('framePage', '1120031114.htm');\n"
      "tryFrame('objectList', 'kanvuro-store://local/image/', 'object');\n"
      "var f = document.createElement('iframe');\n"
      "f.onload = function() { try { put('iframe', 'read:' + f.contentDocument.body.innerText); }\n"
      "  catch (e) { put('iframe', 'threw'); } };\n"
      "f.onerror = function() { put('iframe', 'failed'); };\n"
      "f.src = '" + outside + "';\n"
      "document.body.appendChild(f);\n";
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"),
                        "<HTML><BODY><SCRIPT>\n" + script + "</SCRIPT><P>page</P></BODY></HTML>"));
  ASSERT_TRUE(WriteFile(store_.html("1120031114.htm"), "<HTML><BODY>" + secret + "</BODY></HTML>"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm")));
  // The page's own script never ran; the page is shown all the same.
  EXPECT_EQ(Js(QStringLiteral("typeof r")).toString(), QStringLiteral("undefined"));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("page"));
  Js(QString::fromLatin1(script) + QStringLiteral(";true"));

  // Every attempt fails: scripts read neither file: URLs nor anything of the store (not even
  // the page itself or the folder list, which names the store's folder), also not through a
  // frame of their own origin.
  const QStringList fileKeys = {"fetchFile", "fetchEtc", "xhrIni"};
  const QStringList storeKeys = {"xhrStoreUp", "xhrStoreEnc", "fetchStoreRoot", "xhrStoreList", "xhrStorePage",
                                 "frameList", "frameHome", "framePage", "objectList"};
  QJsonObject r;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    r = QJsonDocument::fromJson(Js("JSON.stringify(r)").toString().toUtf8()).object();
    for (const QString &k : fileKeys + storeKeys)
      if (!r.contains(k)) return false;
    return true;
  }, kLoadTimeoutMs));
  for (const QString &k : fileKeys + storeKeys) {
    SCOPED_TRACE(k.toStdString());
    const QString v = r.value(k).toString();
    EXPECT_FALSE(v.contains(QString::fromLatin1(secret))) << v.toStdString();
    EXPECT_FALSE(v.contains(store_.path())) << v.toStdString();
    EXPECT_FALSE(v.startsWith(QStringLiteral("read:"))) << v.toStdString();
  }
  // The frame never left its empty start document: a file: document in it would be of
  // another origin, and reading its address would throw.
  EXPECT_EQ(Js(QStringLiteral("(function(){try{return f.contentWindow.location.href;}catch(e){return 'threw';}})()")).toString(),
            QStringLiteral("about:blank"));
  EXPECT_FALSE(r.value("iframe").toString().contains(QString::fromLatin1(secret)));
}

// One window: a link that asks for a new one opens in the view, unless it leads to a file.
TEST_F(WebBrowser1Test, NewWindowLinksOpenInTheViewButNotFiles) {
  ASSERT_TRUE(WriteFile(store_.path() + "/outside.txt", "SECRET-4711"));
  const QByteArray outside = QUrl::fromLocalFile(store_.path() + "/outside.txt").toEncoded();
  ASSERT_TRUE(WriteFile(store_.html("2120031113.htm"), "<HTML><BODY>bs</BODY></HTML>"));
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"),
                        "<HTML><BODY><A id=\"f\" target=\"_blank\" href=\"" + outside +
                            "\">f</A><A id=\"s\" target=\"_blank\" href=\"2120031113.htm#L011\">s</A>"
                            "</BODY></HTML>"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm")));
  QSignalSpy urls(browser_->view(), &QWebEngineView::urlChanged);
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  Js(QStringLiteral("document.getElementById('f').click(); document.getElementById('s').click();"));
  ASSERT_TRUE(WaitLoad(loads));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("bs"));
  EXPECT_EQ(browser_->LocationURL(), QStringLiteral("kanvuro-store://local/html/2120031113.htm#L011"));
  for (const QList<QVariant> &args : urls) EXPECT_FALSE(args.at(0).toUrl().isLocalFile());
  EXPECT_FALSE(BodyText().contains(QStringLiteral("SECRET")));
}

// Store addresses that try to leave the store end at the not-found page.
TEST_F(WebBrowser1Test, StoreAddressesOutsideTheStoreShowNotFound) {
  const QByteArray secret = "SECRET-4711";
  ASSERT_TRUE(WriteFile(store_.path() + "/iniTevimo.ini", "[Main]\r\nkey=" + secret + "\r\n"));
  for (const char *address :
       {"kanvuro-store://local/iniTevimo.ini", "kanvuro-store://local/html/../iniTevimo.ini",
        "kanvuro-store://local/html/%2e%2e/iniTevimo.ini", "kanvuro-store://local/html/..%2finiTevimo.ini",
        "kanvuro-store://local/image/%2E%2E/iniTevimo.ini"}) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(Load(QString::fromLatin1(address)));
    EXPECT_FALSE(BodyText().contains(QString::fromLatin1(secret)));
    EXPECT_EQ(browser_->LocationName(), QStringLiteral("ページが見つかりません"));
  }
}

}  // namespace

namespace {

// A stored page keeps the site's head and its scripts. Shown from the store, it asks the
// network for nothing at all, whatever it holds; a link the user clicks still leaves it.
TEST_F(WebBrowser1Test, StoredPageReachesNoNetworkButByTheUsersClick) {
  TestSite site;
  ASSERT_TRUE(site.listening());
  const QByteArray base = site.base().toLatin1();
  const QByteArray port = QByteArray::number(site.port());
  site.page("/clicked", "<html><head><title>clicked</title></head><body>clicked</body></html>");
  ASSERT_TRUE(WriteFile(store_.image("x.gif"), TinyGif()));
  const QByteArray page =
      "<HTML><HEAD><TITLE>\x94\xD4\x91\x67\x95\x5C</TITLE>\r\n"
      "<LINK REL=\"stylesheet\" HREF=\"" + base + "/style.css\">\r\n"
      "<LINK REL=\"icon\" HREF=\"" + base + "/icon.ico\">\r\n"
      "<LINK REL=\"prefetch\" HREF=\"" + base + "/prefetch\">\r\n"
      "<LINK REL=\"preload\" AS=\"image\" HREF=\"" + base + "/preload.gif\">\r\n"
      "<SCRIPT SRC=\"" + base + "/script.js\"></SCRIPT>\r\n"
      "<SCRIPT>\r\n"
      "fetch('" + base + "/fetch', {method: 'POST', mode: 'no-cors', body: 'x'});\r\n"
      "var x = new XMLHttpRequest(); x.open('POST', '" + base + "/xhr'); x.send('x');\r\n"
      "navigator.sendBeacon('" + base + "/beacon', 'x');\r\n"
      "new Image().src = '" + base + "/script-image.gif';\r\n"
      "try { new WebSocket('ws://127.0.0.1:" + port + "/websocket'); } catch (e) {}\r\n"
      "window.open('" + base + "/open');\r\n"
      "addEventListener('load', function () {\r\n"
      "  document.getElementById('form').submit();\r\n"
      "  location.href = '" + base + "/location';\r\n"
      "});\r\n"
      "</SCRIPT></HEAD>\r\n"
      "<BODY BACKGROUND=\"" + base + "/background.gif\">\r\n"
      "<IMG ID=\"stored\" SRC=\"../image/x.gif\"><IMG ID=\"remote\" SRC=\"" + base + "/image.gif\">\r\n"
      "<IMG ID=\"inline\" SRC=\"data:image/gif;base64," + TinyGif().toBase64() + "\">\r\n"
      "<IFRAME SRC=\"" + base + "/iframe\"></IFRAME>\r\n"
      "<OBJECT DATA=\"" + base + "/object\"></OBJECT>\r\n"
      "<FORM ID=\"form\" ACTION=\"" + base + "/form\" METHOD=\"POST\"><INPUT NAME=\"q\" VALUE=\"1\">"
      "<INPUT ID=\"submit\" TYPE=\"submit\" VALUE=\"go\" STYLE=\"width:200px;height:40px\"></FORM>\r\n"
      "<A ID=\"link\" HREF=\"" + base + "/clicked\" PING=\"" + base + "/ping\" "
      "STYLE=\"display:block;width:300px;height:60px\">\x94\xD4\x91\x67</A>\r\n"
      "</BODY></HTML>";
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), page));
  ASSERT_TRUE(Load(store_.html("1120031113.htm") + "#L011"));

  // The page shows as before: Shift-JIS, its title, its store picture and an inline one; the
  // remote one is not asked for.
  EXPECT_EQ(Js(QStringLiteral("document.characterSet")).toString(), QStringLiteral("Shift_JIS"));
  EXPECT_EQ(browser_->LocationName(), QStringLiteral("番組表"));
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('link').textContent")).toString(), QStringLiteral("番組"));
  EXPECT_TRUE(WaitForJs(QStringLiteral(
      "['stored', 'inline'].every(function(id){var i=document.getElementById(id);return i.complete&&i.naturalWidth>0;})")));
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.getElementById('remote').complete")));
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('remote').naturalWidth")).toInt(), 0);

  // The user's own click on the form's button posts nothing either.
  ClickElement(QStringLiteral("submit"));
  // A link the user clicks opens in the view: the site hears of it, and of nothing before it.
  ClickElement(QStringLiteral("link"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return site.got(QStringLiteral("/clicked")); }, kLoadTimeoutMs))
      << site.requests().join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.title == 'clicked' && document.readyState == 'complete'")));
  EXPECT_EQ(browser_->LocationURL(), site.base() + QStringLiteral("/clicked"));
  EXPECT_EQ(site.requests().value(0), QStringLiteral("GET /clicked"))
      << site.requests().join(QStringLiteral(", ")).toStdString();
  for (const QString &r : site.requests())
    EXPECT_TRUE(r == QStringLiteral("GET /clicked") || r == QStringLiteral("GET /favicon.ico")) << r.toStdString();
  EXPECT_EQ(ReadFile(store_.html("1120031113.htm")), page);
}

// A link of a stored page that asks for a new window opens its web address in the view when the
// user clicks it; a script's window.open from the page (here the test's) opens nothing.
TEST_F(WebBrowser1Test, NewWindowFromAStoredPageOnlyByTheUsersClick) {
  TestSite site;
  ASSERT_TRUE(site.listening());
  site.page("/blank", "<html><head><title>blank</title></head><body>blank</body></html>");
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"),
                        "<HTML><BODY><A ID=\"a\" TARGET=\"_blank\" HREF=\"" + site.base().toLatin1() +
                            "/blank\" STYLE=\"display:block;width:300px;height:60px\">a</A></BODY></HTML>"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm")));
  Js(QStringLiteral("window.open('%1/open'); true").arg(site.base()));
  ClickElement(QStringLiteral("a"));
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.title == 'blank' && document.readyState == 'complete'")));
  EXPECT_EQ(browser_->LocationURL(), site.base() + QStringLiteral("/blank"));
  EXPECT_EQ(site.requests().value(0), QStringLiteral("GET /blank"));
  EXPECT_FALSE(site.got(QStringLiteral("/open")));
}

// A refresh in a stored page goes nowhere (the engine shows its error page for it instead).
TEST_F(WebBrowser1Test, StoredPageRefreshGoesNowhere) {
  TestSite site;
  ASSERT_TRUE(site.listening());
  const QByteArray base = site.base().toLatin1();
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"),
                        "<HTML><BODY><TABLE><TR><TD><META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=" + base +
                            "/refresh\">a</TD></TR></TABLE></BODY></HTML>"));
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  browser_->Navigate(store_.html("1120031113.htm"));
  // The page's load, then the refresh's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() >= 2; }, kLoadTimeoutMs));
  ASSERT_TRUE(Load(site.base() + QStringLiteral("/after")));
  EXPECT_TRUE(site.got(QStringLiteral("/after")));
  EXPECT_FALSE(site.got(QStringLiteral("/refresh"))) << site.requests().join(QStringLiteral(", ")).toStdString();
}

// A page of the web gets nothing from the store: no picture, no style sheet, nothing by fetch or
// XMLHttpRequest, while the store's own page shows the same picture.
TEST_F(WebBrowser1Test, WebPageGetsNothingFromTheStore) {
  TestSite site;
  ASSERT_TRUE(site.listening());
  ASSERT_TRUE(WriteFile(store_.image("x.gif"), TinyGif()));
  ASSERT_TRUE(WriteFile(store_.html("probe.css"), "#probe{width:123px;height:1px}"));
  site.page("/remote.html",
            "<html><head><title>remote</title>"
            "<link rel=\"stylesheet\" href=\"kanvuro-store://local/html/probe.css\"></head><body>"
            "<div id=\"probe\"></div>"
            "<img id=\"pic\" src=\"kanvuro-store://local/image/x.gif\" "
            "onload=\"r.img='loaded'\" onerror=\"r.img='error'\">"
            "<script>\n"
            "var r = {};\n"
            "fetch('kanvuro-store://local/image/x.gif').then(x => x.blob())"
            ".then(b => r.fetch = 'read ' + b.size, e => r.fetch = 'failed');\n"
            "var x = new XMLHttpRequest();\n"
            "x.onload = () => r.xhr = 'read ' + x.responseText.length; x.onerror = () => r.xhr = 'failed';\n"
            "try { x.open('GET', 'kanvuro-store://local/html/'); x.send(); } catch (e) { r.xhr = 'threw'; }\n"
            "</script></body></html>");
  ASSERT_TRUE(Load(site.base() + QStringLiteral("/remote.html")));
  ASSERT_TRUE(WaitForJs(QStringLiteral("r.img && r.fetch && r.xhr && document.readyState == 'complete'")));
  EXPECT_EQ(Js(QStringLiteral("r.img")).toString(), QStringLiteral("error"));
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 0);
  EXPECT_FALSE(Js(QStringLiteral("r.fetch")).toString().startsWith(QStringLiteral("read")));
  EXPECT_FALSE(Js(QStringLiteral("r.xhr")).toString().startsWith(QStringLiteral("read")));
  EXPECT_NE(Js(QStringLiteral("getComputedStyle(document.getElementById('probe')).width")).toString(),
            QStringLiteral("123px"));

  // The same picture in a page of the store.
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY><IMG SRC=\"../image/x.gif\"></BODY></HTML>"));
  ASSERT_TRUE(Load(store_.html("1120031113.htm")));
  EXPECT_TRUE(WaitForJs(QStringLiteral("document.images[0].complete && document.images[0].naturalWidth > 0")));
}

// Nothing a page of the web starts opens a store address: not a script's navigation, a form, a
// new window, a refresh or a server's redirect. The page stays, and goes on elsewhere.
TEST_F(WebBrowser1Test, WebPageOpensNoStoreAddress) {
  TestSite site;
  ASSERT_TRUE(site.listening());
  ASSERT_TRUE(WriteFile(store_.html("1120031113.htm"), "<HTML><BODY>stored</BODY></HTML>"));
  const QByteArray store = "kanvuro-store://local/html/1120031113.htm";
  // Each page tries once and goes on to /after a moment later, which shows that it was still
  // there (the timer comes first: a refused navigation ends the parsing of the page).
  const std::pair<const char *, QByteArray> attempts[] = {
      {"location", "<script>location.href = '" + store + "';</script>"},
      {"link", "<a id=\"a\" href=\"" + store + "\">a</a><script>document.getElementById('a').click();</script>"},
      {"form", "<form id=\"f\" action=\"kanvuro-store://local/html/\"></form>"
               "<script>document.getElementById('f').submit();</script>"},
      {"window", "<script>window.open('" + store + "');</script>"},
      {"refresh", "<meta http-equiv=\"refresh\" content=\"0;url=" + store + "\">"},
      {"frametop", "<iframe sandbox=\"allow-scripts allow-top-navigation\" "
                    "srcdoc=\"<script>top.location.href = '" + store + "';</script>\"></iframe>"},
  };
  site.page("/after", "<html><head><title>after</title></head><body>after</body></html>");
  for (const auto &[name, attempt] : attempts) {
    SCOPED_TRACE(name);
    const QString path = QStringLiteral("/%1.html").arg(QLatin1String(name));
    site.page(path, "<html><head><title>" + QByteArray(name) + "</title></head><body>"
                    "<script>setTimeout(function () { location.href = '/after?" + QByteArray(name) +
                        "'; }, 300);</script>" + attempt + "</body></html>");
    QSignalSpy urls(browser_->view(), &QWebEngineView::urlChanged);
    ASSERT_TRUE(Load(site.base() + path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return site.got(QStringLiteral("/after?") + QLatin1String(name)); },
                                kLoadTimeoutMs))
        << site.requests().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(WaitForJs(QStringLiteral("document.title == 'after' && document.readyState == 'complete'")));
    for (const QList<QVariant> &args : urls)
      EXPECT_NE(args.at(0).toUrl().scheme(), QLatin1String(kStoreScheme)) << args.at(0).toUrl().toString().toStdString();
  }
  // A server that redirects into the store when the user opens its address.
  site.redirect("/redirect", QString::fromLatin1(store));
  QSignalSpy urls(browser_->view(), &QWebEngineView::urlChanged);
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  browser_->Navigate(site.base() + QStringLiteral("/redirect"));
  ASSERT_TRUE(WaitLoad(loads));
  EXPECT_TRUE(site.got(QStringLiteral("/redirect")));
  ASSERT_TRUE(Load(site.base() + QStringLiteral("/after?redirect")));
  EXPECT_EQ(BodyText().trimmed(), QStringLiteral("after"));
  for (const QList<QVariant> &args : urls)
    EXPECT_NE(args.at(0).toUrl().scheme(), QLatin1String(kStoreScheme)) << args.at(0).toUrl().toString().toStdString();
}

}  // namespace
