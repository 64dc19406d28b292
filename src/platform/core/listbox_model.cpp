#include "listbox_model.h"

#include <algorithm>

namespace {
QString fold(const QString &s) { return s.toCaseFolded(); }

bool lessIgnoringCase(const QString &a, const QString &b) {
  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}
}  // namespace

int ListBoxModel::FindString(const QString &text) const {
  const QString key = fold(text);
  auto it = folded_.lower_bound(key);
  if (it == folded_.end() || !it->first.startsWith(key)) return -1;
  if (sorted_) {
    // Entries are ordered by their case-insensitive text, so the first match stands where the
    // prefix would be inserted.
    auto pos = std::lower_bound(items_.begin(), items_.end(), text, lessIgnoringCase);
    return int(pos - items_.begin());
  }
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i].startsWith(text, Qt::CaseInsensitive)) return i;
  return -1;
}

int ListBoxModel::AddString(const QString &text) {
  ++folded_[fold(text)];
  if (!sorted_) {
    items_.append(text);
    return int(items_.size()) - 1;
  }
  // After existing entries that compare equal, as a list box inserts.
  auto pos = std::upper_bound(items_.begin(), items_.end(), text, lessIgnoringCase);
  const int index = int(pos - items_.begin());
  items_.insert(index, text);
  return index;
}

void ListBoxModel::Clear() {
  items_.clear();
  folded_.clear();
}

void AddListboxNo(ListBoxModel &list, const QString &text) {
  if (list.FindString(text) < 0) list.AddString(text);
}
