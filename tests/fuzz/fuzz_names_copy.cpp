// The packed copy of the documents' names that searches list documents by.
// Any bytes read as a copy are refused or give names in strictly ascending
// order, never a read outside; names packed from the input in order come
// back exactly, with their numbers.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/index/names_copy.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::platform::CopyBytes;
using quorvel::platform::NamesCopyReader;
using quorvel::platform::NamesCopyWriter;

using Names = std::vector<std::pair<std::int64_t, std::string>>;

CopyBytes ReaderOf(const std::string& packed) {
  return [&packed](std::size_t offset, std::size_t size, char* into) {
    QUORVEL_FUZZ_CHECK(offset <= packed.size() && size <= packed.size() - offset,
                       "a read outside the copy");
    std::memcpy(into, packed.data() + offset, size);
    return true;
  };
}

// The names read until the end or a fault; *whole when it was the end.
Names ReadAll(const std::string& packed, bool* whole) {
  NamesCopyReader reader(packed.size(), ReaderOf(packed));
  Names names;
  *whole = false;
  if (!reader.Start()) return names;
  std::int64_t number = 0;
  std::string name;
  while (reader.Next(&number, &name)) {
    QUORVEL_FUZZ_CHECK(number >= 1, "a number below 1");
    QUORVEL_FUZZ_CHECK(names.empty() || names.back().second < name, "names out of order");
    names.emplace_back(number, name);
  }
  *whole = !reader.Faulty();
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  bool whole = false;
  if (input.ConsumeBool()) {
    (void)ReadAll(input.ConsumeRemainingBytesAsString(), &whole);
    return 0;
  }
  std::vector<std::string> names;
  while (input.remaining_bytes() > 0 && names.size() < 2000) {
    names.push_back(input.ConsumeRandomLengthString(40));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  NamesCopyWriter writer;
  Names expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::int64_t number = static_cast<std::int64_t>(i * 2654435761u % 100000) + 1;
    QUORVEL_FUZZ_CHECK(writer.Add(number, names[i]), "a name in order refused");
    expected.emplace_back(number, names[i]);
  }
  const std::string packed = writer.Finish();
  QUORVEL_FUZZ_CHECK(ReadAll(packed, &whole) == expected && whole, "the names read otherwise");
  // Cut anywhere, a copy gives a beginning of its names and a fault.
  if (!packed.empty()) {
    const std::string cut = packed.substr(0, packed.size() - 1 - names.size() % packed.size());
    const Names read = ReadAll(cut, &whole);
    QUORVEL_FUZZ_CHECK(!whole, "a copy cut short read as whole");
    QUORVEL_FUZZ_CHECK(std::equal(read.begin(), read.end(), expected.begin()),
                       "a copy cut short gave other names");
  }
  return 0;
}
