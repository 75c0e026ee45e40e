// What a run knows of a document's file before it reads it: the size and
// modification time it has now, and those recorded when it was last read.
// A file counts as unchanged only when both are as recorded.
#ifndef QUORVEL_INDEXER_CORE_RECORDED_FILES_H_
#define QUORVEL_INDEXER_CORE_RECORDED_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

// A file as it is now.
struct MeasuredFile {
  std::uint64_t size = 0;     // bytes
  std::int64_t modified = 0;  // modification time, nanoseconds since 1970
};

// Measures `path` through links with `files`; only a regular file has a
// size: a folder fails as EISDIR, a pipe or a device as EINVAL, each as
// "measure <path>: <reason>".
platform::Status MeasureFile(const std::string& path, MeasuredFile* file,
                             platform::FileSystem& files = platform::FileSystem::Default());

// A file as it was when last read.
struct RecordedFile {
  long long size = 0;
  std::optional<std::int64_t> modified;  // none recorded (read before times were kept)
};

// Hashes a path held as std::string or std::string_view alike, so that a
// view finds its entry without a string made for it.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const {
    return std::hash<std::string_view>()(path);
  }
};

struct RecordedFiles {
  // By path.
  std::unordered_map<std::string, RecordedFile, PathHash, std::equal_to<>> files;
  // The index keeps the files' times. An index that cannot keep them yet
  // (see platform::IndexStore::DocumentTimes) is judged by the size alone.
  bool times = true;

  // True when `path` was read before and `now` has the size and the time it
  // had then. A file read before its time was recorded has changed.
  bool Unchanged(const std::string& path, const MeasuredFile& now) const;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_RECORDED_FILES_H_
