/*
 * Turns a root folder into the flat list of file paths for a run. CollectDocuments opens one tree
 * on the root, lists the root, then works through a queue of subfolders, calling ListFolder for
 * each and joining the sorted names into full paths. CollectionWouldList answers from the text of
 * a path alone, so its rules for hidden names and depth must stay in step with the walk.
 */
#include "indexer/core/document_collection.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/ascii_text.h"

namespace quorvel {

// The byte comparison settles ties such as "A.htm" and "a.htm", so only identical names compare
// equal and the sorted order does not depend on the order of the listing.
bool ListNameLess(std::string_view a, std::string_view b) {
  const int order = platform::CompareNoCase(a, b);
  return order != 0 ? order < 0 : a < b;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

platform::Status ListFolder(platform::FolderTree& tree, const std::string& folder,
                            FolderEntries* entries) {
  entries->files.clear();
  entries->folders.clear();
  std::vector<platform::FolderEntry> listed;
  platform::Status status = tree.ListFolder(folder, &listed);
  if (!status.ok()) return status;
  for (platform::FolderEntry& entry : listed) {
    if (entry.name.front() == '.') continue;  // hidden
    if (entry.kind == platform::EntryKind::kLink) {
      // A link counts as a file only when it leads to one inside the tree.
      platform::EntryKind target = platform::EntryKind::kFolder;
      // A link that passes keeps its kind kLink, so the choice below puts it among the files.
      if (!tree.Resolve(JoinPath(folder, entry.name), &target).ok() ||
          target == platform::EntryKind::kFolder) {
        continue;
      }
    }
    (entry.kind == platform::EntryKind::kFolder ? entries->folders : entries->files)
        .push_back(std::move(entry.name));
  }
  std::sort(entries->files.begin(), entries->files.end(), ListNameLess);
  std::sort(entries->folders.begin(), entries->folders.end(), ListNameLess);
  return status;
}

platform::Status ListFolder(const std::string& folder, FolderEntries* entries,
                            platform::FileSystem& files) {
  const std::unique_ptr<platform::FolderTree> tree = files.OpenFolderTree(folder);
  return ListFolder(*tree, folder, entries);
}

CollectedDocuments CollectDocuments(const std::string& root, int subdir,
                                    const std::function<void(std::size_t)>& on_file,
                                    platform::FileSystem& files) {
  CollectedDocuments found;
  FolderEntries entries;
  const std::unique_ptr<platform::FolderTree> tree = files.OpenFolderTree(root);
  // Reads the shared `entries`, so it must run before the next ListFolder call replaces them.
  const auto add_files = [&](const std::string& folder) {
    for (const std::string& name : entries.files) {
      found.files.push_back(JoinPath(folder, name));
      if (on_file) on_file(found.files.size());
    }
  };
  if (!ListFolder(*tree, root, &entries).ok()) {
    found.skipped.push_back(root);
    return found;
  }
  add_files(root);
  if (subdir != -1) return found;

  for (const std::string& name : entries.folders) found.folder_queue.push_back(JoinPath(root, name));
  // The queue grows while it is worked off; index, not iterators.
  for (std::size_t next = 0; next < found.folder_queue.size(); ++next) {
    // A copy, because push_back below may move the queue's strings and leave a reference dangling.
    const std::string folder = found.folder_queue[next];
    if (!ListFolder(*tree, folder, &entries).ok()) {
      // The folder stays in folder_queue too, so a failed one appears in both lists.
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

bool CollectionWouldList(const std::string& root, int subdir, std::string_view path) {
  const std::string prefix = JoinPath(root, "");
  // An empty root would give the prefix "/" and match every absolute path.
  if (root.empty() || !path.starts_with(prefix)) return false;
  std::string_view rest = path.substr(prefix.size());
  // With root "/s" and subdir -1, "/s/a/b.htm" leaves "a/b.htm": "a" passes as a folder, then
  // "b.htm" has no slash and gives true. A doubled or final slash yields an empty name and false.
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
