#pragma once
// A list box's content as the program uses it: sorted or in insertion order, with the
// lookup "is there an entry that begins with this text, ignoring case".
#include <QString>
#include <QStringList>

#include <map>

class ListBoxModel {
 public:
  explicit ListBoxModel(bool sorted) : sorted_(sorted) {}

  // Index of the first entry (in list order) that begins with text, ignoring case; -1 when none.
  // For a sorted list this is the entry a sorted search finds first.
  int FindString(const QString &text) const;
  // Adds the entry: at its sorted place in a sorted list, at the end otherwise. Returns its index.
  int AddString(const QString &text);
  void Clear();

  int Count() const { return int(items_.size()); }
  const QStringList &Items() const { return items_; }

 private:
  bool sorted_;
  QStringList items_;
  // Case-folded entry -> number of entries with that folded text; answers prefix lookups in
  // logarithmic time for both kinds of list.
  std::map<QString, int> folded_;
};

// Adds text unless an entry that begins with it (ignoring case) is there already.
void AddListboxNo(ListBoxModel &list, const QString &text);
