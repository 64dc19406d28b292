// libFuzzer target for the settings file's reader and writer. The input is a file's text, then
// up to three fields, each introduced by the bytes FF FE: the section name, the key name and the
// value of one write. A missing name, or one of a single byte, picks a name that stands in the
// file (so that writes meet existing sections and keys); a missing value is empty. Every read is
// checked against the plain model and the write against the invariants of inifile_check.h; a
// failure prints what went wrong and aborts.
#include "inifile_check.h"
#include "inifile_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Fields(std::string_view input) {
  std::vector<std::string> fields;
  for (;;) {
    const size_t at = input.find("\xFF\xFE");
    fields.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos || fields.size() == 4) break;
    input.remove_prefix(at + 2);
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> f = Fields(std::string_view(reinterpret_cast<const char *>(data), size));
  const QByteArray text(f[0].data(), qsizetype(f[0].size()));
  const inifile_reference::File model = inifile_reference::Parse(f[0]);

  std::string section = f.size() > 1 ? f[1] : std::string();
  std::string key = f.size() > 2 ? f[2] : std::string();
  const std::string value = f.size() > 3 ? f[3] : std::string();
  if (section.size() <= 1) {
    const size_t pick = section.empty() ? 0 : size_t(uint8_t(section[0]));
    section = model.sections.empty() ? "Past" : model.sections[pick % model.sections.size()];
  }
  if (key.size() <= 1) {
    const size_t pick = key.empty() ? 0 : size_t(uint8_t(key[0]));
    key = model.entries.empty() ? "strken" : model.entries[pick % model.entries.size()].key;
  }

  std::string failure = inifile_check::CheckReads(text);
  if (failure.empty()) failure = inifile_check::CheckWrite(text, section, key, value);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
