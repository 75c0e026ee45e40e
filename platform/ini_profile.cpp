#include "platform/ini_profile.h"

#include <cassert>
#include <utility>

#include "platform/ascii_text.h"

namespace quorvel::platform {

Status IniProfile::Load(const std::string& path, IniProfile* profile, FileSystem& files) {
  std::string text;
  if (Status read = files.ReadWholeFile(path, &text); !read.ok()) return read;
  *profile = Parse(text);
  return Status();
}

IniProfile IniProfile::Parse(std::string_view text) {
  IniProfile profile;
  Section* current = nullptr;  // nullptr before the first section line
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = text.find_first_of("\r\n", position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(position, end - position));
    position = end;
    if (position < text.size() && text[position] == '\r') ++position;
    if (position < text.size() && text[position] == '\n') ++position;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      const std::size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      profile.sections_.push_back(Section{std::string(Trim(name)), {}});
      current = &profile.sections_.back();
      continue;
    }
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    // A key without a name could never be read back: an empty key asks for
    // the key list instead. Nor could one with a NUL in its name, which would
    // also split into several names in the key list, so that a cut list could
    // end in a NUL and look whole.
    if (key.empty() || key.find('\0') != std::string_view::npos) continue;
    current->entries.push_back(
        Entry{std::string(key), std::string(Trim(line.substr(equals + 1)))});
  }
  return profile;
}

const IniProfile::Section* IniProfile::FindSection(std::string_view name) const {
  for (const Section& section : sections_) {
    if (EqualsNoCase(section.name, name)) return &section;
  }
  return nullptr;
}

std::string IniProfile::GetString(std::string_view section, std::string_view key,
                                  std::size_t buffer_size) const {
  assert(buffer_size >= 2);
  const Section* found = FindSection(section);
  if (found == nullptr) return "";

  if (!key.empty()) {
    for (const Entry& entry : found->entries) {
      if (!EqualsNoCase(entry.key, key)) continue;
      return entry.value.substr(0, buffer_size - 1);
    }
    return "";
  }

  std::string list;
  for (const Entry& entry : found->entries) {
    list += entry.key;
    list += '\0';
  }
  // The platform ends the list with one more NUL, which must fit as well.
  if (list.size() + 1 <= buffer_size) return list;
  list.resize(buffer_size - 2);
  // A cut that falls just after a name's NUL would look like a whole list
  // and silently lose the names after it.
  if (!list.empty() && list.back() == '\0') list.pop_back();
  return list;
}

}  // namespace quorvel::platform
