/*
 * Exercises the file helpers on a real file system: lookup by path or wildcard, listing of a
 * folder, and copies that must leave either the old target or the whole new one. Each test works
 * in its own QTemporaryDir, which is deleted with its contents at the end of the test, so the
 * tests share no state and can run in any order. put lays out the files beforehand and get reads
 * the results back for comparison.
 */
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {
// A failed ASSERT leaves only this function, not the calling test. The file is flushed and closed
// when f goes out of scope.
void put(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
// The marker keeps a file that cannot be opened distinct from an empty one.
QByteArray get(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

TEST(SearchFile, FilesFoldersAndWildcards) {
  QTemporaryDir d;
  put(d.filePath("1120031113.htm"), "x");
  QDir(d.path()).mkdir("html");
  struct Case { QString path; int expected; };
  const Case cases[] = {
      {d.filePath("1120031113.htm"), 1},
      {d.filePath("html"), 1},
      {d.filePath("html/"), 1},
      {d.filePath("missing.htm"), 0},
      {d.filePath("*.htm"), 1},
      {d.filePath("11200311?3.htm"), 1},
      {d.filePath("*.gif"), 0},
      {d.filePath("nofolder/*"), 0},
      {QString(), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(SearchFile(c.path), c.expected) << c.path.toStdString();
}

TEST(ListOrdinaryFiles, SkipsHiddenFilesFoldersAndLinks) {
  QTemporaryDir d;
  put(d.filePath("a.htm"), "a");
  put(d.filePath(".hidden"), "h");
  QDir(d.path()).mkdir("sub");
  // The link points to a file that is itself listed, so only its being a link can keep it out.
  QFile::link(d.filePath("a.htm"), d.filePath("link.htm"));
  EXPECT_EQ(ListOrdinaryFiles(d.path()), QStringList{"a.htm"});
  EXPECT_TRUE(ListOrdinaryFiles(d.filePath("none")).isEmpty());
  // The links apart, for a reader that tells of them; a missing folder with its reason.
  const FolderListing listing = ListStoreFolder(d.path());
  EXPECT_TRUE(listing.readable);
  EXPECT_EQ(listing.files, QStringList{"a.htm"});
  EXPECT_EQ(listing.links, QStringList{"link.htm"});
  const FolderListing missing = ListStoreFolder(d.filePath("none"));
  EXPECT_FALSE(missing.readable);
  EXPECT_EQ(missing.error, ENOENT);
}

TEST(CopyFileAtomically, FailedCopyKeepsTheOldFile) {
  QTemporaryDir d;
  put(d.filePath("page.htm"), "new");

  QString err;
  EXPECT_FALSE(CopyFileAtomically(d.filePath("absent"), d.filePath("page.htm"), &err));
  EXPECT_FALSE(err.isEmpty());
  EXPECT_EQ(get(d.filePath("page.htm")), QByteArray("new"));
  EXPECT_FALSE(CopyFileAtomically(d.filePath("page.htm"), d.filePath("nofolder/x")));

  EXPECT_TRUE(CopyFileAtomically(d.filePath("page.htm"), d.filePath("copy.htm")));
  EXPECT_EQ(get(d.filePath("copy.htm")), QByteArray("new"));
  // page.htm and copy.htm make 2; QDir::Hidden lets a leftover with a dot name count too.
  EXPECT_EQ(QDir(d.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary left";
}

// More files than one batch holds: every file that can be copied is, each whole; one whose source
// is missing and one whose target is a folder are counted and leave their targets as they were.
TEST(CopyFilesAtomically, CopiesEveryFileItCanAndCountsTheOthers) {
  QTemporaryDir d;
  // The closing slashes are needed because names are appended directly to these strings.
  const QString from = d.filePath("from/"), to = d.filePath("to/");
  ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
  QStringList names;
  for (int i = 0; i < 150; ++i) {
    names << QStringLiteral("p%1.htm").arg(i, 3, 10, QLatin1Char('0'));
    // Length and letter vary with i (27 gives 127 times 'b'), so swapped or cut contents show up.
    put(from + names.last(), QByteArray(100 + i, char('a' + i % 26)));
    // Odd numbers replace an existing file, even ones create a new one.
    if (i % 2) put(to + names.last(), "old");
  }
  put(from + "dir.htm", "a file here, a folder there");
  ASSERT_TRUE(QDir(to).mkdir("dir.htm"));
  EXPECT_EQ(CopyFilesAtomically(from, QStringList(names) << "absent.htm" << "dir.htm", to), 2);
  for (const QString &name : names) EXPECT_EQ(get(to + name), get(from + name)) << name.toStdString();
  EXPECT_TRUE(QFileInfo(to + "dir.htm").isDir());
  EXPECT_FALSE(QFileInfo::exists(to + "absent.htm"));
  // 150 copies and the folder dir.htm make 151.
  EXPECT_EQ(QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 151)
      << "no temporary left";
  EXPECT_EQ(CopyFilesAtomically(from, {}, to), 0);
}
