/*
 * Takes a file's present size and time and compares them with the recorded ones to tell whether it
 * changed. MeasureFile fills its result only on success, so after a failure the caller's
 * MeasuredFile is as it was.
 */
#include "indexer/core/recorded_files.h"

#include <errno.h>

namespace quorvel {

platform::Status MeasureFile(const std::string& path, MeasuredFile* file,
                             platform::FileSystem& files) {
  platform::FileFacts facts;
  if (platform::Status measured = files.Measure(path, &facts); !measured.ok()) return measured;
  if (!facts.regular) {
    return platform::ErrnoStatus("measure " + path,
                                 facts.kind == platform::EntryKind::kFolder ? EISDIR : EINVAL);
  }
  file->size = facts.size;
  file->modified = facts.modified;
  return platform::Status();
}

bool RecordedFiles::Unchanged(const std::string& path, const MeasuredFile& now) const {
  const auto found = files.find(path);
  if (found == files.end() || found->second.size != static_cast<long long>(now.size)) return false;
  // An empty optional equals no value, so a file without a recorded time counts as changed, unless
  // times is false and the matching size suffices.
  return !times || found->second.modified == now.modified;
}

}  // namespace quorvel
