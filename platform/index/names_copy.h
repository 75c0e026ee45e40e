// A compact copy of the documents' names (each document's number and its
// name, in the order the engine sorts the names), so that a search that
// lists many documents reads their names from a few pages one after
// another instead of walking the index of the names. The index layout keeps
// the copy in the file and drops it whenever a document is added, goes or
// is renamed; this unit only packs and reads it. Pure: no engine, no I/O
// (the copy's bytes come through a function).
//
// The value:
//   "QVN1"  count (unsigned little-endian, 4 bytes)
//   per document, in ascending order of name:
//     number  shared  rest   (each unsigned LEB128)
//     the last `rest` bytes of the name
// where the name is the first `shared` bytes of the name before it followed
// by those bytes (front coding: names in order share long beginnings).
#ifndef QUORVEL_PLATFORM_INDEX_NAMES_COPY_H_
#define QUORVEL_PLATFORM_INDEX_NAMES_COPY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/index/word_copy_format.h"

namespace quorvel::platform {

// A copy larger than this is not made.
inline constexpr std::size_t kMaxNamesCopyBytes = std::size_t{64} << 20;

// Packs names given in ascending order (as bytes compare).
class NamesCopyWriter final {
 public:
  // False when the copy cannot hold the document (a number below 1, a name
  // not above the last one, too many documents, or the copy past
  // kMaxNamesCopyBytes): then no copy is to be made.
  bool Add(std::int64_t number, std::string_view name);

  // The packed copy of every document added.
  std::string Finish() const;

 private:
  std::string entries_;
  std::string last_;
  std::uint32_t count_ = 0;
};

// Reads a packed copy of `size` bytes that `read` gives, a piece at a time,
// in the order of the names.
class NamesCopyReader final {
 public:
  NamesCopyReader(std::size_t size, CopyBytes read) : size_(size), read_(std::move(read)) {}

  // Reads the header; false when the bytes are not a copy's.
  bool Start();
  // Sets *number and *name to the next document's; false past the last
  // one or at bytes that are not a whole copy in order (then Faulty()).
  bool Next(std::int64_t* number, std::string* name);
  // True once a read failed or the bytes read were not a copy in order:
  // what Next gave is still right (each name came above the one before),
  // but the rest of the names is to be read otherwise.
  bool Faulty() const { return faulty_; }

 private:
  // Makes at least `bytes` unread bytes of the copy ready in piece_, or
  // as many as are left; false when a read fails.
  bool Ready(std::size_t bytes);
  bool ReadNumber(std::uint64_t* value);
  bool Fail();

  std::size_t size_;
  CopyBytes read_;
  std::string piece_;        // bytes of the copy from offset next_ - piece_.size()
  std::size_t used_ = 0;     // of piece_
  std::size_t next_ = 0;     // of the copy, not read yet
  std::uint32_t count_ = 0;  // documents, as the header says
  std::uint32_t given_ = 0;  // documents given so far
  std::string last_;         // the name given last
  bool faulty_ = false;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_NAMES_COPY_H_
