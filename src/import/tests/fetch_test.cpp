// FetchPageBytes, ProbeListing and FetchImage, and their batch forms, against the sample site.
#include "import_test_support.h"

#include "fetch.h"
#include "sjis.h"

namespace {

class FetchTest : public ImportFixture {
 protected:
  // This override replaces the base SetUp, so the base version must be called, and before the
  // media is selected on the fixture it prepares.
  void SetUp() override {
    ImportFixture::SetUp();
    selectMedia(Terrestrial);
  }
};

TEST_F(FetchTest, PageBytesAreTheBodyAsReceived) {
  const QString url = slotUrl(today, 2);
  // Starts out filled so that bytes left over from before the fetch would make the comparison
  // fail.
  QByteArray bytSource("previous contents");
  ASSERT_TRUE(FetchPageBytes(inet, url, bytSource));
  EXPECT_TRUE(bytSource == sitePage(url));

  // An error answer is an ordinary answer: its body comes back.
  const QString missing = slotUrl(today.addDays(30), 0);
  // The site has no page for a day 30 days ahead and answers with its not-found page, yet the
  // fetch still returns true: callers must judge the content themselves.
  ASSERT_TRUE(FetchPageBytes(inet, missing, bytSource));
  EXPECT_EQ(bytSource, sample_site::NotFoundPage());
  site.addFault(target(slotUrl(today, 3)), SampleSite::Kind::Error);
  ASSERT_TRUE(FetchPageBytes(inet, slotUrl(today, 3), bytSource));
  EXPECT_TRUE(bytSource == sitePage(slotUrl(today, 3)));

  // A failed fetch leaves nothing of the previous contents.
  site.addFault(target(slotUrl(today, 4)), SampleSite::Kind::Reset);
  EXPECT_FALSE(FetchPageBytes(inet, slotUrl(today, 4), bytSource));
  EXPECT_TRUE(bytSource.isEmpty());
}

TEST_F(FetchTest, OversizeAndStalledAnswersFailWithoutHanging) {
  // The short limit is what ends the stalled answer; without it the test would last as long as the
  // client's default timeout.
  inet.setTimeoutMs(300);
  QByteArray bytSource;
  site.addFault(target(slotUrl(today, 1)), SampleSite::Kind::Oversize);
  site.addFault(target(slotUrl(today, 2)), SampleSite::Kind::Stall);
  EXPECT_FALSE(FetchPageBytes(inet, slotUrl(today, 1), bytSource));
  EXPECT_FALSE(FetchPageBytes(inet, slotUrl(today, 2), bytSource));
  // FetchPageBytes answers just false for both faults; the reason comes out through the probe's
  // failure argument.
  FetchFailure failure = FetchFailure::None;
  EXPECT_EQ(ProbeListing(inet, slotUrl(today, 1), &failure), 0.0f);
  EXPECT_EQ(int(failure), int(FetchFailure::TooLarge));
  EXPECT_EQ(ProbeListing(inet, slotUrl(today, 2), &failure), 0.0f);
  EXPECT_EQ(int(failure), int(FetchFailure::TimedOut));
  // failure still holds TimedOut from the call before, so None below shows that a successful probe
  // overwrites it.
  EXPECT_GT(ProbeListing(inet, slotUrl(today, 3), &failure), 20000.0f);
  EXPECT_EQ(int(failure), int(FetchFailure::None));
}

TEST_F(FetchTest, ProbeCountsCharactersOfTheShiftJisText) {
  const QString url = slotUrl(today, 0);
  const QByteArray page = sitePage(url);
  const float length = ProbeListing(inet, url);
  // Comparing floats for equality is exact here, since a float holds whole numbers up to 16777216
  // without rounding.
  EXPECT_EQ(length, float(sample_site::SjisTextLength(page)));
  EXPECT_LT(length, float(page.size()));  // the page holds double-byte characters

  // Exact lengths the site is told to serve come back as they are.
  for (int chars : {19999, 20000, 22000}) {
    // The lengths lie around the listing threshold of 20000, where the survey rejects 20000
    // itself, so a count that is off by one would change which dates are offered.
    site.clearLengths();
    site.setLength(target(url), chars);
    EXPECT_EQ(ProbeListing(inet, url), float(chars));
  }
}

TEST_F(FetchTest, TheProbesPageIsTheAnswerByteForByte) {
  // The media import takes the probe's bytes as the first slot page: they must be the page
  // exactly as FetchPageBytes would give it, error answers included.
  for (const QString &url : {slotUrl(today, 0), slotUrl(today.addDays(30), 0)}) {
    SCOPED_TRACE(url.toStdString());
    const ListingProbe probe = ProbeListingPage(inet, url);
    QByteArray bytSource;
    ASSERT_TRUE(FetchPageBytes(inet, url, bytSource));
    ASSERT_TRUE(probe.page.ok);
    EXPECT_TRUE(probe.page.body == bytSource);
    // The length can be worked out again from the body alone, so a caller that keeps the bytes
    // needs no second request.
    EXPECT_EQ(probe.length, ListingLength(bytSource));
  }
  site.addFault(target(slotUrl(today, 1)), SampleSite::Kind::Reset);
  // A length of 0 alone does not tell a failed probe from an empty page; the failure kept in page
  // does.
  const ListingProbe failed = ProbeListingPage(inet, slotUrl(today, 1));
  EXPECT_EQ(failed.length, 0.0f);
  EXPECT_EQ(int(failed.page.failure), int(FetchFailure::Reset));
  EXPECT_TRUE(failed.page.body.isEmpty());
}

TEST_F(FetchTest, PagesOfABatchArriveInTheirOrderEachAsFetchPageBytesGivesIt) {
  // Six slot pages, the third answered with an error status (an ordinary answer), the fifth
  // reset by the site.
  inet.setTimeoutMs(2000);
  QStringList urls;
  for (int i = 0; i < 6; ++i) urls << slotUrl(today, i);
  site.addFault(target(urls[2]), SampleSite::Kind::Error);
  site.addFault(target(urls[4]), SampleSite::Kind::Reset);
  std::vector<size_t> order;
  QList<QByteArray> pages;
  std::vector<FetchFailure> failures;
  // The result arrives by non-const reference, so the body can be moved out instead of copied. The
  // three lists grow together, one entry per call, which lets index i below mean the same address
  // in each.
  FetchPagesBytes(inet, urls, [&](size_t i, FetchResult &page) {
    order.push_back(i);
    pages << std::move(page.body);
    failures.push_back(page.failure);
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  // Stops the test on a wrong count, because the loop below indexes pages and failures up to 5.
  ASSERT_EQ(pages.size(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // Index 4 is the reset page. Index 2, answered with an error status, takes the other branch:
    // it has a body and no failure. A reset in the middle does not keep the sixth page from
    // arriving.
    if (i == 4) {
      EXPECT_TRUE(pages[i].isEmpty());
      EXPECT_EQ(int(failures[i]), int(FetchFailure::Reset));
    } else {
      EXPECT_TRUE(pages[i] == sitePage(urls[i]));
      EXPECT_EQ(int(failures[i]), int(FetchFailure::None));
    }
  }
  // Each address is asked once.
  for (const QString &url : urls) EXPECT_EQ(requestsTo(target(url)).size(), 1);
}

TEST_F(FetchTest, LengthCountsADoubleByteCharacterOnceAndInvalidBytesAsOne) {
  // The invalid byte case splits its literal after \xFF because b is a hex digit too and would
  // otherwise be read as part of the escape.
  struct Case {
    QByteArray bytes;
    float chars;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {UnicodeToSjis(QStringLiteral("番組表")), 3},
      {UnicodeToSjis(QStringLiteral("ｱｲｳ")), 3},  // half-width katakana: one byte each
      {QByteArray("a\xFF" "b"), 3},             // invalid byte
      {QByteArray("ab\x82"), 2},                // lone lead byte at the end: nothing, as with Qt's decoder
  };
  for (const Case &c : cases) EXPECT_EQ(ListingLength(c.bytes), c.chars) << c.bytes.toHex().toStdString();
  // 25000 bytes holding 3000 double-byte characters: 22000 characters.
  QByteArray page = UnicodeToSjis(QString(3000, QChar(0x756A)));
  // Each of the 3000 characters takes two bytes, so 6000 + 19000 gives 25000 bytes, against 3000 +
  // 19000 characters.
  page.append(QByteArray(19000, 'x'));
  ASSERT_EQ(page.size(), 25000);
  EXPECT_EQ(ListingLength(page), 22000.0f);
}

TEST_F(FetchTest, OnlyAddressesBeginningWithHttpColonAreProbed) {
  const QString rest = target(slotUrl(today, 0));
  const QString hostPort = site.baseUrl().mid(QString("http://").size());
  // The prefix is compared with regard to case and from the first character, so capitals or a
  // leading blank are enough to refuse an address that otherwise points at the running site.
  for (const QString &address : {"https://" + hostPort + rest, "HTTP://" + hostPort + rest,
                                 "Http://" + hostPort + rest, " http://" + hostPort + rest, QString(".html"),
                                 QString()}) {
    // Starts as Other so that None can only come from the probe: a refused address is not reported
    // as a failure.
    FetchFailure failure = FetchFailure::Other;
    EXPECT_EQ(ProbeListing(inet, address, &failure), 0.0f) << address.toStdString();
    EXPECT_EQ(int(failure), int(FetchFailure::None));
    const ListingProbe probe = ProbeListingPage(inet, address);
    // ok is false while failure is None, so neither field alone describes a refused address.
    EXPECT_FALSE(probe.page.ok);
    EXPECT_EQ(int(probe.page.failure), int(FetchFailure::None));
    EXPECT_TRUE(FetchImage(inet, address).isEmpty());
    // The added path ends in an acceptable file name, which leaves the beginning of the address as
    // the reason for the empty answer.
    EXPECT_TRUE(ImageFileName(address + "/images/mark/koe.gif").isEmpty());
    EXPECT_TRUE(FetchImages(inet, {address + "/images/mark/koe.gif"}).empty());
  }
  // Checked from both ends: the site received nothing and the client counted nothing.
  EXPECT_TRUE(site.requests().isEmpty());
  EXPECT_EQ(inet.requestCount(), 0);
}

TEST_F(FetchTest, PictureGoesIntoTheImageFolderUnderItsLastComponent) {
  const QString address = site.baseUrl() + "/images/mark/koe.gif";
  EXPECT_EQ(FetchImage(inet, address), QStringLiteral("koe.gif"));
  // The folders of the address are dropped, so pictures of the same name from different folders
  // share one local file.
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), sample_site::BuildGif("mark/koe.gif"));
  // Fetched again on every call, replacing the local copy.
  ASSERT_TRUE(writeFile(ImageFolder() + "koe.gif", "local"));
  EXPECT_EQ(FetchImage(inet, address), QStringLiteral("koe.gif"));
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), sample_site::BuildGif("mark/koe.gif"));
  // Two calls give two requests: a local copy that already exists does not spare the download.
  EXPECT_EQ(requestsTo("/images/mark/koe.gif").size(), 2);
}

TEST_F(FetchTest, FailedPictureFetchKeepsTheOldCopy) {
  const QString address = site.baseUrl() + "/images/mark/shuwa.gif";
  ASSERT_TRUE(writeFile(ImageFolder() + "shuwa.gif", "old copy"));
  inet.setTimeoutMs(300);
  for (SampleSite::Kind kind : {SampleSite::Kind::Reset, SampleSite::Kind::Stall, SampleSite::Kind::Oversize,
                                SampleSite::Kind::Error}) {
    // Clears the previous kind so that one fault at a time applies to this address.
    site.clearFaults();
    site.addFault("/images/mark/shuwa.gif", kind);
    // The returned name says where the picture belongs, not that it was stored; a caller who needs
    // to know must look at the file.
    EXPECT_EQ(FetchImage(inet, address), QStringLiteral("shuwa.gif"));  // the outcome is not examined
    EXPECT_EQ(readFile(ImageFolder() + "shuwa.gif"), QByteArray("old copy")) << int(kind);
    // Hidden files are listed too, so a partly written file left beside the old copy would show
    // up.
    EXPECT_EQ(QDir(ImageFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"shuwa.gif"});
  }
  // A picture the site does not have (404) leaves no file behind.
  EXPECT_EQ(FetchImage(inet, site.baseUrl() + "/images/none.gif"), QStringLiteral("none.gif"));
  EXPECT_FALSE(QFile::exists(ImageFolder() + "none.gif"));
}

TEST_F(FetchTest, ABatchOfPicturesFollowsFetchImagesRules) {
  // Addresses that FetchImage passes over are passed over here too; of two addresses with one
  // local name the later is fetched, once; the results come in the order of the addresses.
  const QString base = site.baseUrl();
  const QString hostPort = base.mid(QString("http://").size());
  const QStringList addresses{base + "/images/prog/1.gif",  "https://" + hostPort + "/images/prog/2.gif",
                              base + "/images/mark/koe.gif", base + "/images/",
                              base + "/images/prog/3.gif",  base + "/images/a\\..\\b.gif",
                              base + "/images/icon/koe.gif", base + "/images/prog/none.gif"};
  ASSERT_TRUE(writeFile(ImageFolder() + "1.gif", "old copy"));
  // Of the eight addresses four drop out: the https one, the one ending in "/", the one with
  // backslashes, and mark/koe.gif, which gives way to icon/koe.gif. That leaves 1.gif, 3.gif,
  // icon/koe.gif and none.gif as results 0 to 3.
  const std::vector<FetchResult> results = FetchImages(inet, addresses);
  QStringList asked = site.requests();
  // Sorted because the order in which the requests reach the site is not part of what is tested;
  // the order of the results is.
  asked.sort();
  EXPECT_EQ(asked, (QStringList{"/images/icon/koe.gif", "/images/prog/1.gif", "/images/prog/3.gif",
                                "/images/prog/none.gif"}));
  ASSERT_EQ(results.size(), size_t(4));
  EXPECT_TRUE(results[0].ok);
  EXPECT_TRUE(results[1].ok);
  EXPECT_TRUE(results[2].ok);
  EXPECT_EQ(int(results[3].failure), int(FetchFailure::Status));  // 404: no file, the batch goes on
  EXPECT_EQ(readFile(ImageFolder() + "1.gif"), sample_site::BuildGif("prog/1.gif"));
  EXPECT_EQ(readFile(ImageFolder() + "3.gif"), sample_site::BuildGif("prog/3.gif"));
  // The content tells the two koe.gif pictures apart: it is the one from icon, the later address.
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), sample_site::BuildGif("icon/koe.gif"));
  EXPECT_EQ(entries(ImageFolder()), (QStringList{"1.gif", "3.gif", "koe.gif"}));
  // An empty batch asks nothing.
  site.clearRequests();
  // The request list was emptied just before, otherwise the four requests of the first batch would
  // still be in it.
  EXPECT_TRUE(FetchImages(inet, {}).empty());
  EXPECT_TRUE(site.requests().isEmpty());
}

TEST_F(FetchTest, UnsafePictureNamesAreNotFetched) {
  const QString base = site.baseUrl();
  // The last components are empty, ".", "..", or hold a backslash or a control character (0, line
  // feed, tab, 0x7F). Each is refused before a request goes out.
  const QStringList unsafe{base + "/images/",  base + "/images/.", base + "/images/..",
                           base + "/a\\..\\b.gif", base + "/images/a" + QChar(0) + "b.gif",
                           base + "/images/a\nb.gif", base + "/images/a\tb.gif", base + "/images/a" + QChar(0x7F)};
  for (const QString &address : unsafe) EXPECT_TRUE(FetchImage(inet, address).isEmpty()) << address.toStdString();
  EXPECT_TRUE(site.requests().isEmpty());
  // Folders and hidden entries count as well, so nothing at all may have been created there.
  EXPECT_TRUE(QDir(ImageFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  EXPECT_TRUE(QDir(home.path()).exists("html"));

  // Only exactly "." and ".." are refused among the dotted names; "..gif" and "..." pass. "a/b" is
  // refused here although PictureFileName, which cuts at the last "/", would not produce it.
  struct Case {
    const char *name;
    bool safe;
  } names[] = {{"koe.gif", true}, {"a b.gif", true}, {"..gif", true}, {"...", true}, {"", false},
               {".", false},      {"..", false},     {"a\\b", false}, {"a/b", false}};
  for (const Case &c : names) EXPECT_EQ(IsSafePictureName(QString::fromLatin1(c.name)), c.safe) << c.name;
  // PictureFileName takes what follows the last "/", or the whole text when there is none. It
  // checks neither the beginning of the address nor the name, so an empty result is possible and
  // IsSafePictureName has to follow.
  EXPECT_EQ(PictureFileName("http://h/a/b/c.gif"), QStringLiteral("c.gif"));
  EXPECT_EQ(PictureFileName("http://h/a/b/"), QString());
  EXPECT_EQ(PictureFileName("c.gif"), QStringLiteral("c.gif"));
}

}  // namespace

int main(int argc, char **argv) { return RunImportTests(argc, argv); }
