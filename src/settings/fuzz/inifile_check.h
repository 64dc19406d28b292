#pragma once
// The checks that the random-input test and the fuzzer make on one write into a file's text.
// Each returns an empty string when everything holds, else what went wrong.
//
// CheckReads(text): for every section and key name that stands in the file (and each of them in
// capitals, and a few that do not stand in it), FindInText gives what the plain model gives.
//
// CheckWrite(before, section, key, value), with after = WriteInText(before, section, key, value):
// 1. The write refuses (gives nothing) exactly the names the model says a read could not find
//    again; nothing more is checked then.
// 2. A read of (section, key) in after gives the value as written: up to a NUL, line breaks as
//    blanks, blanks at the ends dropped, then one pair of enclosing quotes dropped (and the
//    public read cuts that after 255 bytes).
// 3. Every other section and key name of before or after reads the same in both, present or
//    missing.
// 4. When the key already read as that value, after is before, byte for byte. Otherwise after
//    is before with one change that holds no NUL and reaches over no line end of before (one
//    line's text replaced, or lines inserted), and a byte-order mark at the start stays.
// 5. Writing the same again changes nothing.
// 6. CheckReads holds for after (the caller checks the text it starts from).
#include "inifile.h"
#include "inifile_reference.h"

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace inifile_check {

inline std::string Show(const std::optional<std::string> &v) { return v ? "\"" + *v + "\"" : "(missing)"; }
inline std::string Show(const std::optional<QByteArray> &v) {
  return v ? "\"" + v->toStdString() + "\"" : "(missing)";
}

inline std::string Upper(std::string name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (inifile_reference::IsLeadByte(name[i])) ++i;
    else if (name[i] >= 'a' && name[i] <= 'z') name[i] = char(name[i] - 32);
  }
  return name;
}

using Names = std::set<std::pair<std::string, std::string>>;

// The names worth reading in a file: each of its sections with each of its keys, in capitals
// too, and a key that no section holds.
inline Names NamesIn(const inifile_reference::File &file) {
  Names names;
  for (const std::string &section : file.sections) names.insert({section, "\x01none"});
  for (const inifile_reference::Entry &e : file.entries) {
    const std::string &section = file.sections[e.section];
    names.insert({section, e.key});
    names.insert({Upper(section), Upper(e.key)});
  }
  names.insert({"Past", "strken"});
  return names;
}

inline QByteArray Bytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

inline std::optional<std::string> Real(const QByteArray &text, const std::string &section, const std::string &key) {
  const auto v = privateprofile::FindInText(text, Bytes(section), Bytes(key));
  if (!v) return std::nullopt;
  return v->toStdString();
}

inline std::string CheckReads(const QByteArray &text) {
  const std::string_view view(text.constData(), size_t(text.size()));
  const inifile_reference::File model = inifile_reference::Parse(view);
  for (const auto &[section, key] : NamesIn(model)) {
    const auto want = inifile_reference::Find(model, section, key);
    const auto got = Real(text, section, key);
    if (got != want)
      return "read of [" + section + "] " + key + " gives " + Show(got) + ", the model " + Show(want);
  }
  return {};
}

inline std::string CheckWrite(const QByteArray &before, const std::string &section, const std::string &key,
                              const std::string &value) {
  namespace ref = inifile_reference;
  const std::string where = "write of [" + section + "] " + key + "=" + value + ": ";
  const auto result = privateprofile::WriteInText(before, Bytes(section), Bytes(key), Bytes(value));
  if (result.has_value() != ref::CanHold(section, key))
    return where + (result ? "names a read cannot find were written" : "names that a read finds were refused");
  if (!result) return {};
  const QByteArray &after = *result;
  if (std::string e = CheckReads(after); !e.empty()) return "after the " + where + e;

  const ref::File modelBefore = ref::Parse(std::string_view(before.constData(), size_t(before.size())));
  const ref::File modelAfter = ref::Parse(std::string_view(after.constData(), size_t(after.size())));
  const std::string written = ref::Written(value);
  if (const auto got = ref::Find(modelAfter, section, key); got != written)
    return where + "reads back as " + Show(got) + ", not \"" + written + "\"";

  Names names = NamesIn(modelBefore);
  names.merge(NamesIn(modelAfter));
  for (const auto &[s, k] : names) {
    if (ref::SameName(s, section) && ref::SameName(k, key)) continue;
    const auto was = ref::Find(modelBefore, s, k);
    const auto is = ref::Find(modelAfter, s, k);
    if (was != is) return where + "[" + s + "] " + k + " read " + Show(was) + " before and " + Show(is) + " after";
  }

  if (ref::Find(modelBefore, section, key) == written) {
    if (after != before) return where + "the key had the value already, yet the file changed";
  } else {
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
      ++suffix;
    const QByteArray removed = before.mid(prefix, before.size() - prefix - suffix);
    const QByteArray inserted = after.mid(prefix, after.size() - prefix - suffix);
    if (removed.contains('\r') || removed.contains('\n'))
      return where + "more than one line changed (removed \"" + removed.toStdString() + "\")";
    if (inserted.contains('\0')) return where + "a NUL was written";
    if (before.startsWith("\xEF\xBB\xBF") && !after.startsWith("\xEF\xBB\xBF"))
      return where + "the byte-order mark was lost";
  }

  const auto again = privateprofile::WriteInText(after, Bytes(section), Bytes(key), Bytes(value));
  if (!again || *again != after) return where + "writing the same value again changed the file";
  return {};
}

}  // namespace inifile_check
