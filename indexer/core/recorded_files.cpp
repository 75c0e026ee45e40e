#include "indexer/core/recorded_files.h"

#include <errno.h>
#include <sys/stat.h>

namespace quorvel {

bool MeasureFile(const std::string& path, MeasuredFile* file, int* error) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    if (error != nullptr) *error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  file->size = static_cast<std::uint64_t>(info.st_size);
  file->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return true;
}

bool RecordedFiles::Unchanged(const std::string& path, const MeasuredFile& now) const {
  const auto found = files.find(path);
  if (found == files.end() || found->second.size != static_cast<long long>(now.size)) return false;
  return !times || found->second.modified == now.modified;
}

}  // namespace quorvel
