#include "listbox_model.h"

#include <gtest/gtest.h>

TEST(AddListboxNo, SortedListSkipsTextThatBeginsAnEntry) {
  ListBoxModel list(true);
  for (const char *s : {"images/prog/2.gif", "images/mark/koe.gif", "IMAGES/MARK/KOE.GIF",
                        "images/prog/1.gif", "images/prog/10.gif", "images/prog/1", "images/icon/koe.gif"})
    AddListboxNo(list, s);
  // "images/prog/1" begins "images/prog/1.gif" and is not added; the capital duplicate neither.
  EXPECT_EQ(list.Items(), (QStringList{"images/icon/koe.gif", "images/mark/koe.gif", "images/prog/1.gif",
                                       "images/prog/10.gif", "images/prog/2.gif"}));
  // A longer text whose beginning is an entry is a new entry.
  AddListboxNo(list, "images/prog/1.gif.bak");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.FindString("images/P"), 2);
  EXPECT_EQ(list.FindString("zzz"), -1);
}

TEST(AddListboxNo, UnsortedListAppendsInOrder) {
  ListBoxModel list(false);
  for (const char *s : {"2003/11/14", "2003/11/13", "2003/11/14", "2003/11/12"}) AddListboxNo(list, s);
  EXPECT_EQ(list.Items(), (QStringList{"2003/11/14", "2003/11/13", "2003/11/12"}));
  EXPECT_EQ(list.FindString("2003/11/13"), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindString(""), -1);
  AddListboxNo(list, "x");
  EXPECT_EQ(list.FindString(""), 0) << "an empty text begins every entry";
}

TEST(AddListboxNo, ThousandsOfEntriesStaySortedAndUnique) {
  // A page with thousands of pictures, each met twice.
  ListBoxModel list(true);
  for (int i = 0; i < 20000; ++i) AddListboxNo(list, QString("images/prog/%1.gif").arg(i % 10000));
  EXPECT_EQ(list.Count(), 10000);
  for (int i = 1; i < list.Count(); ++i)
    ASSERT_LE(QString::compare(list.Items()[i - 1], list.Items()[i], Qt::CaseInsensitive), 0);
}
