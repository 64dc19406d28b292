#pragma once
// A plain model of the settings file's format, written for clarity rather than speed, against
// which the random-input test and the fuzzer check the reader and the writer. It works on the
// bytes of a file (names and values in Shift-JIS), line by line, with std::string only.
//
// The rules it models:
// - A UTF-8 byte-order mark at the very start of the file is no part of it.
// - Lines end at LF, CR LF or a lone CR.
// - Blanks are space, tab, CR, VT, FF and ^Z (0x1A); they are dropped at both ends of a line's
//   parts.
// - A line whose first non-blank byte is '[' opens a section; its name runs to the first ']'
//   character (a ']' that is the second byte of a double-byte character does not count) or to
//   the end of the line, without blanks at its ends.
// - A line with '=' in a section, not starting with ';', gives a key (before the first '=',
//   without blanks at its ends) and a value (after it).
// - Names match without regard to the case of single-byte letters.
// - Of several sections of one name only the first counts, and of several keys of one name in
//   it only the first.
// - A value reads without blanks at its ends, then without one pair of quotes (both ' or both ")
//   that encloses it, then without everything from a NUL on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inifile_reference {

inline bool IsBlank(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\v':
    case '\f':
    case '\x1A':
      return true;
    default:
      return false;
  }
}

inline bool IsLeadByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
}

inline std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The name as it is compared: single-byte capitals made small, double-byte characters as they are.
inline std::string Fold(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsLeadByte(name[i]) && i + 1 < name.size()) {
      out += name[i];
      out += name[++i];
    } else {
      out += (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] + 32) : name[i];
    }
  }
  return out;
}

inline bool SameName(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

inline std::string Clean(std::string_view raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  if (const size_t nul = v.find('\0'); nul != std::string::npos) v.resize(nul);
  return v;
}

inline std::vector<std::string> Lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Entry {
  size_t section;  // index into File::sections
  std::string key;
  std::string value;  // as a read gives it
};

struct File {
  std::vector<std::string> sections;  // every header, in file order
  std::vector<Entry> entries;         // every key line under a header, in file order
};

inline File Parse(std::string_view text) {
  File file;
  for (const std::string &line : Lines(text)) {
    const std::string t = Trim(line);
    if (t.empty()) continue;
    if (t[0] == '[') {
      std::string name;
      for (size_t i = 1; i < t.size() && t[i] != ']'; ++i) {
        if (IsLeadByte(t[i]) && i + 1 < t.size()) name += t[i++];
        name += t[i];
      }
      file.sections.push_back(Trim(name));
      continue;
    }
    if (file.sections.empty() || t[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    file.entries.push_back({file.sections.size() - 1, Trim(line.substr(0, eq)), Clean(line.substr(eq + 1))});
  }
  return file;
}

inline std::optional<std::string> Find(const File &file, std::string_view section, std::string_view key) {
  for (size_t s = 0; s < file.sections.size(); ++s) {
    if (!SameName(file.sections[s], section)) continue;
    for (const Entry &e : file.entries)
      if (e.section == s && SameName(e.key, key)) return e.value;
    return std::nullopt;  // only the first section of the name counts
  }
  return std::nullopt;
}

// Whether a write may use the names: a read must be able to find them again. Not empty, no blank
// at an end, no line break or NUL; a section name without ']' that ends in a whole character; a
// key name without '=' that does not begin with '[' or ';'.
inline bool CanHold(std::string_view section, std::string_view key) {
  const auto plain = [](std::string_view n) {
    return !n.empty() && !IsBlank(n.front()) && !IsBlank(n.back()) && n.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  };
  if (!plain(section) || !plain(key)) return false;
  // A section's closing ']' must not read as the second byte of a double-byte character.
  for (size_t i = 0; i < section.size(); ++i) {
    if (section[i] == ']') return false;
    if (IsLeadByte(section[i]) && ++i == section.size()) return false;
  }
  return key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

// What a read of the key gives after the value was written: the value up to a NUL, line
// breaks as blanks, then read as any value is.
inline std::string Written(std::string_view value) {
  std::string v(value.substr(0, value.find('\0')));
  for (char &c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return Clean(v);
}

}  // namespace inifile_reference
