// The INI profile reader on any bytes: parsing never fails or crashes, every
// answer keeps to its buffer, a cut answer is a prefix of the whole one, a
// cut key list is recognisable as cut, and loading the bytes from a file
// answers exactly as parsing them in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_profile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::platform::IniProfile;

constexpr std::size_t kWhole = std::size_t{1} << 24;  // larger than any input
constexpr std::size_t kBufferSizes[] = {2, 3, 8, 255, 4096};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Section and key names as a reader would ask for them: taken roughly from
// the text (the reader's own rules are what is tested, so this only needs
// to find likely names), plus names no text holds.
void CollectNames(std::string_view text, std::vector<std::string>* sections,
                  std::vector<std::string>* keys) {
  sections->push_back("CGI");
  sections->push_back("");
  keys->push_back("Output File");
  std::size_t start = 0;
  while (start < text.size() && sections->size() + keys->size() < 32) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      std::string_view name = line.substr(1);
      name = name.substr(0, name.find(']'));
      sections->emplace_back(Trim(name));
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      keys->emplace_back(Trim(line.substr(0, equals)));
    }
  }
}

void CheckAnswers(const IniProfile& profile, const std::string& section,
                  const std::string& key) {
  const std::string whole = profile.GetString(section, key, kWhole);
  if (!key.empty()) {
    QUORVEL_FUZZ_CHECK(whole.find_first_of("\r\n") == std::string::npos, "value holds a line end");
  } else {
    QUORVEL_FUZZ_CHECK(whole.empty() || whole.back() == '\0', "whole key list lacks its NUL");
  }
  for (const std::size_t size : kBufferSizes) {
    const std::string cut = profile.GetString(section, key, size);
    QUORVEL_FUZZ_CHECK(cut.size() <= size - 1, "answer does not fit the buffer");
    QUORVEL_FUZZ_CHECK(whole.compare(0, cut.size(), cut) == 0, "cut answer is no prefix");
    if (key.empty() && whole.size() + 1 > size) {
      // A list that did not fit must not look whole.
      QUORVEL_FUZZ_CHECK(cut.size() <= size - 2, "cut list too long");
      QUORVEL_FUZZ_CHECK(cut.empty() || cut.back() != '\0', "cut list looks whole");
    }
    if (key.empty() && whole.size() + 1 <= size) {
      QUORVEL_FUZZ_CHECK(cut == whole, "list that fits was cut");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const IniProfile parsed = IniProfile::Parse(text);

  const std::string path = quorvel::fuzz::ScratchFile("profile.ini");
  quorvel::fuzz::WriteWholeFile(path, text);
  IniProfile loaded;
  QUORVEL_FUZZ_CHECK(IniProfile::Load(path, &loaded).ok(), "a readable file failed to load");

  std::vector<std::string> sections;
  std::vector<std::string> keys;
  CollectNames(text, &sections, &keys);
  for (const std::string& section : sections) {
    CheckAnswers(parsed, section, "");
    QUORVEL_FUZZ_CHECK(parsed.GetString(section, "", kWhole) == loaded.GetString(section, "", kWhole),
                       "file and memory lists differ");
    for (const std::string& key : keys) {
      if (key.empty()) continue;
      CheckAnswers(parsed, section, key);
      QUORVEL_FUZZ_CHECK(parsed.GetString(section, key) == loaded.GetString(section, key),
                         "file and memory values differ");
    }
  }
  return 0;
}
