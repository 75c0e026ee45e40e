/*
 * Gathers the document files below a root folder, level by level, and can also tell from a path
 * alone whether such a gathering would include it. CollectDocuments has ListFolder fill one
 * FolderEntries at a time, takes the files from it and queues the subfolders, so shallower folders
 * come first. Names starting with a dot and links to folders are left out, and a link to a file
 * counts when its target resolves to a place under the root. A folder that cannot be listed goes
 * into the skipped list and the work continues.
 */
#include "indexer/document_collection.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/ascii_text.h"

namespace quorvel {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Bytes decide when two names differ in case alone, so "A.htm" and "a.htm" still have a fixed
// order. ListFolder sorts with this and CollectDocuments searches the links with it; the two must
// stay the same.
bool ListNameLess(std::string_view a, std::string_view b) {
  const int order = platform::CompareNoCase(a, b);
  return order != 0 ? order < 0 : a < b;
}

// Adds a slash when the folder lacks one. An empty name therefore gives the folder with its
// closing slash, which CollectionWouldList uses as a prefix.
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Replaces whatever `entries` held; after a failure all three lists are empty, so no partial
// listing is used. A link's name stands in both `files` and `links`.
platform::Status ListFolder(const std::string& folder, FolderEntries* entries) {
  entries->files.clear();
  entries->folders.clear();
  entries->links.clear();
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return platform::ErrnoStatus("list folder " + folder, errno);
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    // readdir returns null at the end and on an error alike. Without this reset, an errno left by
    // a failed fstatat below would turn a normal end into a failure.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        const platform::Status failure = platform::ErrnoStatus("list folder " + folder, errno);
        entries->files.clear();
        entries->folders.clear();
        entries->links.clear();
        return failure;
      }
      break;
    }
    const std::string_view name(entry->d_name);
    if (name.empty() || name.front() == '.') continue;  // hidden, and . and ..
    bool is_folder = false;
    bool is_link = false;
    if (entry->d_type == DT_DIR) {
      is_folder = true;
    } else if (entry->d_type == DT_LNK) {
      is_link = true;
    } else if (entry->d_type == DT_UNKNOWN) {
      // Some file systems give no type with the entry. The link itself is examined, not its
      // target; if that fails, the name counts as a plain file.
      struct stat info;
      if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        is_folder = S_ISDIR(info.st_mode);
        is_link = S_ISLNK(info.st_mode);
      }
    }
    if (is_link) {
      // A link to a folder is left out altogether; a link to anything else
      // (or to nothing) is a file.
      struct stat target;
      if (::fstatat(dir_fd, entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) continue;
      entries->links.emplace_back(name);
    }
    (is_folder ? entries->folders : entries->files).emplace_back(name);
  }
  std::sort(entries->files.begin(), entries->files.end(), ListNameLess);
  std::sort(entries->folders.begin(), entries->folders.end(), ListNameLess);
  std::sort(entries->links.begin(), entries->links.end(), ListNameLess);
  return platform::Status();
}

// `real_root` must not be empty, since its last character is read. The slash test keeps out
// neighbours: with root /srv/docs, the target /srv/docs-old/a.htm shares the prefix but has "-"
// where "/" is needed. A link to nothing does not resolve and gives false.
bool LinkTargetIsInside(const std::string& path, const std::string& real_root) {
  std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr), &std::free);
  if (!target) return false;
  const std::string_view resolved(target.get());
  return resolved.size() > real_root.size() && resolved.starts_with(real_root) &&
         (real_root.back() == '/' || resolved[real_root.size()] == '/');
}

// A `subdir` of -1 takes in the subfolders; with another value the root's own files are all.
// `on_file` receives the running count after each file.
CollectedDocuments CollectDocuments(const std::string& root, int subdir,
                                    const std::function<void(std::size_t)>& on_file) {
  CollectedDocuments found;
  FolderEntries entries;
  // The root as the links' targets resolve, itself reached through links
  // or not; "" when it cannot be resolved (then it cannot be listed either).
  std::string real_root;
  if (std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(root.c_str(), nullptr),
                                                           &std::free);
      resolved) {
    real_root = resolved.get();
  }
  // Reads the shared `entries`, so it has to run before the next ListFolder call overwrites them.
  const auto add_files = [&](const std::string& folder) {
    for (const std::string& name : entries.files) {
      const std::string path = JoinPath(folder, name);
      if (std::binary_search(entries.links.begin(), entries.links.end(), name, ListNameLess) &&
          (real_root.empty() || !LinkTargetIsInside(path, real_root))) {
        continue;
      }
      found.files.push_back(path);
      if (on_file) on_file(found.files.size());
    }
  };
  if (!ListFolder(root, &entries).ok()) {
    found.skipped.push_back(root);
    return found;
  }
  add_files(root);
  if (subdir != -1) return found;

  for (const std::string& name : entries.folders) found.folder_queue.push_back(JoinPath(root, name));
  // The queue grows while it is worked off; index, not iterators.
  for (std::size_t next = 0; next < found.folder_queue.size(); ++next) {
    // A copy, because the push_back below may move the queue's strings and leave a reference
    // dangling.
    const std::string folder = found.folder_queue[next];
    if (!ListFolder(folder, &entries).ok()) {
      found.skipped.push_back(folder);
      continue;
    }
    for (const std::string& name : entries.folders) {
      found.folder_queue.push_back(JoinPath(folder, name));
    }
    add_files(folder);
  }
  return found;
}

// Works on the text of `path` without touching the disk, so links are not considered. For root
// /docs and /docs/a/b.htm, "a" is passed when `subdir` is -1 and "b.htm" then gives true; with
// `subdir` 0 the slash after "a" gives false. A doubled or closing slash leaves an empty name and
// gives false.
bool CollectionWouldList(const std::string& root, int subdir, std::string_view path) {
  const std::string prefix = JoinPath(root, "");
  if (root.empty() || !path.starts_with(prefix)) return false;
  std::string_view rest = path.substr(prefix.size());
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    if (name.empty() || name.front() == '.') return false;
    if (slash == std::string_view::npos) return true;
    if (subdir != -1) return false;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace quorvel
