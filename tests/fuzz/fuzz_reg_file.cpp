// The registry store's file format on any bytes: parsing never crashes, and
// what parsed survives a rewrite: the text FormatRegFile makes of it parses
// without a single problem into the same keys, values and comments, and
// formatting that again gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/reg_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::platform::RegFile;
using quorvel::platform::RegFileEntry;

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

bool SameEntry(const RegFileEntry& a, const RegFileEntry& b) {
  return a.is_comment == b.is_comment && a.comment == b.comment && a.name == b.name &&
         (a.is_comment || a.value == b.value);
}

bool SameContent(const RegFile& a, const RegFile& b) {
  if (a.leading_comments != b.leading_comments || a.keys.size() != b.keys.size()) return false;
  for (std::size_t k = 0; k < a.keys.size(); ++k) {
    if (a.keys[k].path != b.keys[k].path ||
        a.keys[k].entries.size() != b.keys[k].entries.size()) {
      return false;
    }
    for (std::size_t e = 0; e < a.keys[k].entries.size(); ++e) {
      if (!SameEntry(a.keys[k].entries[e], b.keys[k].entries[e])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegFile parsed = quorvel::platform::ParseRegFile(text, kRoot);
  for (const auto& key : parsed.keys) {
    QUORVEL_FUZZ_CHECK(quorvel::platform::NormalizeKeyPath(key.path) == key.path,
                       "a parsed key path is not a normalised path");
    // Sections that name one key were merged: a lookup finds this one.
    QUORVEL_FUZZ_CHECK(parsed.FindKey(key.path) == &key, "two sections of one key");
  }

  const std::string formatted = quorvel::platform::FormatRegFile(parsed, kRoot);
  const RegFile reparsed = quorvel::platform::ParseRegFile(formatted, kRoot);
  if (!reparsed.problems.empty()) {
    std::fprintf(stderr, "line %d: %s\n", reparsed.problems[0].line,
                 reparsed.problems[0].reason.c_str());
  }
  QUORVEL_FUZZ_CHECK(reparsed.problems.empty(), "the written text has problems");
  QUORVEL_FUZZ_CHECK(SameContent(parsed, reparsed), "the written text reads differently");
  QUORVEL_FUZZ_CHECK(quorvel::platform::FormatRegFile(reparsed, kRoot) == formatted,
                     "writing is not stable");
  return 0;
}
