#include "indexer/core/modQuorvel.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/schema.h"
#include "common/url_paths.h"
#include "indexer/core/ClassRegistry.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

// Cuts `value` at every comma into lower-cased entries. Blanks stay, an
// empty piece is an entry of its own, and a comma at the very end adds none.
void ParseList(const std::string& value, std::vector<std::string>* list, int* count) {
  list->clear();
  *count = 0;
  if (value.empty()) return;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) {
      if (start < value.size()) list->push_back(platform::FoldCase(value.substr(start)));
      break;
    }
    list->push_back(platform::FoldCase(value.substr(start, comma - start)));
    start = comma + 1;
  }
  *count = static_cast<int>(list->size());
}

std::string IntText(std::int16_t value) { return std::to_string(value); }

// `value` when it may go into a page as an address, else "" with a note in
// *refused and the value in *refused_text.
std::string PageAddressOption(const char* name, std::string value,
                              std::vector<std::string>* refused, std::string* refused_text) {
  refused_text->clear();
  if (IsPageAddress(value)) return value;
  refused->push_back(RefusedAddressOptionText(name));
  *refused_text = std::move(value);
  return "";
}

// What goes back into the store for an address option: its value, or the
// refused text it was read from while the value is still "".
const std::string& StoredAddress(const std::string& value, const std::string& refused_text) {
  return value.empty() && !refused_text.empty() ? refused_text : value;
}

}  // namespace

std::int16_t OptionToInt16(const std::string& text) {
  // Blanks around the number are allowed; anything else that is not a whole
  // number in -32768..32767 (a word, "1.5", an overflow) gives 0.
  std::string_view number = platform::Trim(text);
  if (number.empty()) return 0;
  if (number.front() == '+') {
    number.remove_prefix(1);
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) return 0;
  }
  std::int16_t value = 0;
  const char* last = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), last, value);
  if (error != std::errc() || stop != last) return 0;
  return value;
}

std::string modQuorvel::ProgramFolder() {
  platform::FileSystem& files = platform::FileSystem::Default();
  std::string exe;
  std::string text;
  if (files.ProgramPath(&exe).ok()) {
    text = std::filesystem::path(exe).parent_path().string();
  } else if (!files.CurrentFolder(&text).ok()) {
    text.clear();
  }
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

void modQuorvel::LoadSettings(ClassRegistry& registry, bool read) {
  const std::string section = schema::kOptionsSection;
  if (read) {
    RefusedOptions.clear();
    database = registry.LeesInstelling(section, schema::kOptDatabase);
    if (database.empty()) database = ProgramFolder();
    text = registry.LeesInstelling(section, schema::kOptText);
    if (text.empty()) text = ProgramFolder();
    http = PageAddressOption(schema::kOptHttp, registry.LeesInstelling(section, schema::kOptHttp),
                             &RefusedOptions, &RefusedHttpText);
    if (!http.empty() && http.back() != '/') http += '/';
    report = OptionToInt16(registry.LeesInstelling(section, schema::kOptReport));
    background = PageAddressOption(schema::kOptBackground,
                                   registry.LeesInstelling(section, schema::kOptBackground),
                                   &RefusedOptions, &RefusedBackgroundText);
    goahead = registry.LeesInstelling(section, schema::kOptGoahead);
    nofiles = registry.LeesInstelling(section, schema::kOptNofiles);
    subdir = OptionToInt16(registry.LeesInstelling(section, schema::kOptSubdir));
    website = OptionToInt16(registry.LeesInstelling(section, schema::kOptWebsite));
    html = OptionToInt16(registry.LeesInstelling(section, schema::kOptHtml));
    table = OptionToInt16(registry.LeesInstelling(section, schema::kOptTable));
    privatelinks = OptionToInt16(registry.LeesInstelling(section, schema::kOptPrivatelinks));
    return;
  }
  registry.SchrijfInstelling(section, schema::kOptDatabase, database);
  registry.SchrijfInstelling(section, schema::kOptText, text);
  registry.SchrijfInstelling(section, schema::kOptHttp, StoredAddress(http, RefusedHttpText));
  registry.SchrijfInstelling(section, schema::kOptReport, IntText(report));
  registry.SchrijfInstelling(section, schema::kOptSubdir, IntText(subdir));
  registry.SchrijfInstelling(section, schema::kOptBackground,
                             StoredAddress(background, RefusedBackgroundText));
  registry.SchrijfInstelling(section, schema::kOptGoahead, goahead);
  registry.SchrijfInstelling(section, schema::kOptNofiles, nofiles);
  registry.SchrijfInstelling(section, schema::kOptWebsite, IntText(website));
  registry.SchrijfInstelling(section, schema::kOptHtml, IntText(html));
  registry.SchrijfInstelling(section, schema::kOptTable, IntText(table));
  registry.SchrijfInstelling(section, schema::kOptPrivatelinks, IntText(privatelinks));
}

void modQuorvel::ParseExtensionList() { ParseList(goahead, &ExtensionList, &ExtensionCount); }

void modQuorvel::ParseIgnoredFileList() {
  ParseList(nofiles, &IgnoredFileList, &IgnoredFileCount);
}

bool modQuorvel::HasListedExtension(const std::string& path) const {
  if (ExtensionCount == 0) return false;
  const std::size_t entries = std::min<std::size_t>(ExtensionList.size(),
                                                    static_cast<std::size_t>(ExtensionCount));
  // Every dot counts, from the last back to the first; the text after a dot
  // in a folder name runs on through the rest of the path.
  for (std::size_t dot = path.rfind('.'); dot != std::string::npos;
       dot = dot == 0 ? std::string::npos : path.rfind('.', dot - 1)) {
    const std::string after = platform::FoldCase(path.substr(dot + 1));
    for (std::size_t i = 0; i < entries; ++i) {
      const std::string& entry = ExtensionList[i];
      if (after.size() >= entry.size() && after.compare(0, entry.size(), entry) == 0) return true;
    }
  }
  return false;
}

bool modQuorvel::IsIgnoredFile(const std::string& path) const {
  if (IgnoredFileCount == 0) return false;
  const std::size_t entries = std::min<std::size_t>(IgnoredFileList.size(),
                                                    static_cast<std::size_t>(IgnoredFileCount));
  // The name keeps its case: the entries are lower-case, so a name with a
  // capital letter never matches.
  const std::string_view name = FileNamePart(path);
  for (std::size_t i = 0; i < entries; ++i) {
    if (IgnoredFileList[i] == name) return true;
  }
  return false;
}

}  // namespace quorvel
