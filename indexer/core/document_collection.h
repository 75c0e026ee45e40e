// Lists the files below a run's root folder: the root's own files first,
// then, when subfolders are walked, those of each level in turn
// (breadth-first), every folder's entries in name order without regard to
// case.
//
// Linux readings of the folder and file lists: names that start with "."
// are hidden and not listed; a symbolic link to a folder is neither listed
// nor followed (a link loop would never end); a symbolic link to anything
// else is listed only when it leads to a file below the run's root folder
// without leaving it (platform::FolderTree), so a link such as
// passwd.txt -> /etc/passwd never brings a file from outside the site into
// the index (a link whose target is missing is left out too); every other
// entry that is not a folder is a file (a pipe: reading decides what can be
// read). A folder that cannot be listed is passed over: its files are
// missing from the list, and the walk goes on.
//
// The walk goes through one FolderTree opened on the root, so a subfolder
// is entered only as the folder it is when it is listed: one swapped for a
// link to a folder elsewhere while the walk runs is passed over, not walked.
#ifndef QUORVEL_INDEXER_CORE_DOCUMENT_COLLECTION_H_
#define QUORVEL_INDEXER_CORE_DOCUMENT_COLLECTION_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel {

struct FolderEntries {
  std::vector<std::string> files;    // names, in list order
  std::vector<std::string> folders;  // names, in list order
};

// The order of the lists: letters a to z compare without regard to case,
// every other byte by its value; names equal that way by their bytes.
bool ListNameLess(std::string_view a, std::string_view b);

// Lists the folder `folder` of `tree` (its root or a folder below it) into
// *entries (replaced). Fails when the folder cannot be opened or read;
// *entries is then empty.
platform::Status ListFolder(platform::FolderTree& tree, const std::string& folder,
                            FolderEntries* entries);
// Lists `folder` as the root of a tree of its own opened through `files`.
platform::Status ListFolder(const std::string& folder, FolderEntries* entries,
                            platform::FileSystem& files = platform::FileSystem::Default());

// `folder` + "/" + `name`, without doubling a "/" that ends `folder`.
std::string JoinPath(std::string_view folder, std::string_view name);

struct CollectedDocuments {
  std::vector<std::string> files;         // the run list: full paths in the order found
  std::vector<std::string> folder_queue;  // every subfolder listed, in the order found
  std::vector<std::string> skipped;       // folders that could not be listed
};

// Walks `root` (subfolders only when `subdir` is -1) and returns what it
// found, listing through `files`. `on_file` is called after each file is
// added with the new count.
CollectedDocuments CollectDocuments(const std::string& root, int subdir,
                                    const std::function<void(std::size_t)>& on_file = {},
                                    platform::FileSystem& files = platform::FileSystem::Default());

// True when `path` has the form of an entry CollectDocuments(root, subdir)
// gives: `root` joined to a name as JoinPath joins them, or (subdir -1) to
// names of folders and a file, none of them hidden. Looks at the text only.
bool CollectionWouldList(const std::string& root, int subdir, std::string_view path);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_DOCUMENT_COLLECTION_H_
