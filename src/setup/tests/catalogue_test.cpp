/*
 * Checks the two built-in tables, areas and cable stations, against fixed expectations. Each test
 * first pins the table's size, then spot-checks rows by index, and last walks the whole table,
 * collecting values into sets to prove uniqueness and running the codes through one shared
 * character check. Reordering or adding rows therefore breaks these tests.
 */
#include "catalogue.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// The codes go into listing and forecast addresses as they stand: lower-case ASCII letters and digits.
bool IsAddressCode(const QString &code) {
  // The empty test is needed because all_of is true for an empty range.
  return !code.isEmpty() && std::all_of(code.begin(), code.end(), [](QChar ch) {
    return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'));
  });
}
}  // namespace

TEST(Catalogue, AreaRows) {
  const auto &a = AreaCatalogue();
  // A fatal check, so that a shorter table ends the test before the fixed indexes below read past
  // its end.
  ASSERT_EQ(a.size(), 47u);
  EXPECT_EQ(a[0].name, QString("北海道"));
  EXPECT_EQ(a[0].areaNumber, 1);
  EXPECT_EQ(a[7].name, QString("東京"));
  EXPECT_EQ(a[7].listingCode, QString("tokyo"));
  EXPECT_EQ(a[7].weatherRegion, QString("kanto"));
  // Row order is not number order: index 7 carries number 13.
  EXPECT_EQ(a[7].areaNumber, 13);
  EXPECT_EQ(a[14].name, QString("山梨"));
  EXPECT_EQ(a[14].weatherRegion, QString("kanto"));
  EXPECT_EQ(a[15].weatherRegion, QString("hokuriku"));  // 新潟
  EXPECT_EQ(a[16].weatherRegion, QString("kanto"));     // 長野
  EXPECT_EQ(a[46].listingCode, QString("nawa"));
  EXPECT_EQ(a[46].weatherRegion, QString("nansei"));

  QSet<int> numbers;
  QSet<QString> regions;
  for (const AreaRow &r : a) {
    numbers.insert(r.areaNumber);
    regions.insert(r.weatherRegion);
    EXPECT_TRUE(IsAddressCode(r.listingCode)) << r.listingCode.toStdString();
    EXPECT_TRUE(IsAddressCode(r.weatherRegion)) << r.weatherRegion.toStdString();
  }
  // 47 different numbers with minimum 1 and maximum 47 mean that each number from 1 to 47 occurs
  // exactly once.
  EXPECT_EQ(numbers.size(), 47);
  EXPECT_EQ(*std::min_element(numbers.begin(), numbers.end()), 1);
  EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 47);
  EXPECT_EQ(regions, (QSet<QString>{"hokkaido", "touhoku", "kanto", "hokuriku", "toukai", "kinki", "tyugoku",
                                    "sikoku", "kyusyu", "nansei"}));
}

TEST(Catalogue, CableRows) {
  const auto &c = CableCatalogue();
  ASSERT_EQ(c.size(), 45u);
  // Three stations stand twice with identical values.
  for (auto [x, y] : {std::pair{2, 17}, std::pair{20, 32}, std::pair{28, 40}}) {
    EXPECT_EQ(c[x].name, c[y].name);
    EXPECT_EQ(c[x].code, c[y].code);
    EXPECT_EQ(c[x].pages, c[y].pages);
  }
  EXPECT_EQ(c[2].name, QString("遠野テレビ"));
  EXPECT_EQ(c[2].code, QString("tonotv"));
  EXPECT_EQ(c[2].pages, 4);
  EXPECT_EQ(c[15].name, QString("多摩テレビ"));
  EXPECT_EQ(c[15].pages, 5);
  EXPECT_EQ(c[33].name, QString("神戸ケーブルテレビジョン"));
  EXPECT_EQ(c[33].pages, 3);
  EXPECT_EQ(c[24].name, QString("おりべネットワーク"));
  EXPECT_EQ(c[24].pages, 9);
  EXPECT_EQ(c[18].name, QString("NICE TV"));
  QSet<QString> names;
  for (const CableRow &r : c) {
    names.insert(r.name);
    EXPECT_TRUE(IsAddressCode(r.code)) << r.code.toStdString();
    EXPECT_GE(r.pages, 3);
    EXPECT_LE(r.pages, 9);
  }
  // 45 rows less the three repeats give 42, so no further name is repeated.
  EXPECT_EQ(names.size(), 42);
}
