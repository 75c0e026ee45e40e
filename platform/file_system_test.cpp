/*
 * Runs the default file system against real files, links, folders and pipes, and checks that the
 * fault-injecting double fails on cue with the same kind of Status. The fixture gives the tests a
 * folder to build a scene in; a test then calls one operation and looks at the disk by other means
 * (stat, Slurp, std::filesystem), so an operation is not judged by its own report alone. Output
 * variables often hold an old value before a failing call, which shows whether the failure clears
 * them or leaves them as they were. ASSERT stands where later lines need the result, EXPECT
 * elsewhere.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::quorvel::testing::FaultyFileSystem;
using ::quorvel::testing::Slurp;
using ::quorvel::testing::TempFolder;
using ::testing::HasSubstr;

// GoogleTest builds a new fixture object for each test, so folder_ is constructed anew each time
// and tests can reuse names such as "doc.htm" or "reg".
class FileSystemTest : public ::testing::Test {
 protected:
  // A reference to the one default object, which the tests share; that works because it keeps no
  // state between calls.
  FileSystem& files_ = FileSystem::Default();
  TempFolder folder_{"files"};
};

TEST_F(FileSystemTest, ReadWholeFileTellsAMissingFileFromOtherFailures) {
  // The length is given because the text holds a zero byte: 5 + 1 + 3 + 2 + 4 = 15 bytes. Built
  // from the bare literal, the string would end after "bytes", and the test would no longer show
  // that zero bytes and line ends come through unchanged.
  folder_.Write("a.txt", std::string("bytes\0and\r\nmore", 15));
  std::string content;
  ASSERT_TRUE(files_.ReadWholeFile(folder_.File("a.txt"), &content).ok());
  EXPECT_EQ(content, std::string("bytes\0and\r\nmore", 15));

  // content still holds the 15 bytes of the read above, so finding it empty afterwards proves that
  // the failure cleared it.
  const Status missing = files_.ReadWholeFile(folder_.File("none.txt"), &content);
  EXPECT_EQ(missing.number(), kFileNotFound);
  EXPECT_EQ(content, "");
  EXPECT_EQ(missing.description(), "open " + folder_.File("none.txt") + ": No such file or directory");

  // A folder can be opened for reading, and only the read is refused. The description therefore
  // begins with "read", where the missing file's begins with "open".
  std::filesystem::create_directory(folder_.path() / "dir");
  const Status folder = files_.ReadWholeFile(folder_.File("dir"), &content);
  EXPECT_EQ(folder.number(), kPathFileAccessError);
  EXPECT_THAT(folder.description(), HasSubstr("read " + folder_.File("dir")));

  // a.txt is a file, so nothing can lie below it. This has a number of its own, which keeps
  // kFileNotFound for a file that is simply missing.
  const Status below_file = files_.ReadWholeFile(folder_.File("a.txt/b"), &content);
  EXPECT_EQ(below_file.number(), kPathNotFound);
}

TEST_F(FileSystemTest, AtomicWriteReplacesTheFileAndKeepsItsMode) {
  const std::string file = folder_.File("reg");
  ASSERT_TRUE(files_.WriteFileAtomically(file, "first").ok());
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask 07777 drops the file type bits that st_mode also carries and leaves the permission
  // bits.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // The mode must differ from the 0644 of a new file. Otherwise the check after the second write
  // could not tell a kept mode from a default one.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  ASSERT_TRUE(files_.WriteFileAtomically(file, "second").ok());
  EXPECT_EQ(Slurp(file), "second");
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST_F(FileSystemTest, FailedAtomicWriteLeavesTheOldFile) {
  const std::string file = folder_.File("reg");
  ASSERT_TRUE(files_.WriteFileAtomically(file, "old").ok());
  // A folder where the temporary file would go.
  std::filesystem::create_directory(file + ".tmp");
  // The temporary file cannot be created over a folder, so the write fails before the rename, the
  // only step that touches the old file. The description names the temporary path, not the target.
  const Status status = files_.WriteFileAtomically(file, "new");
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("create " + file + ".tmp"));
  EXPECT_EQ(Slurp(file), "old");
}

TEST_F(FileSystemTest, LineSourceIsARegularFileOnly) {
  folder_.Write("doc.htm", "abc");
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(files_.OpenLineSource(folder_.File("doc.htm"), &file).ok());
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "abc");
  // Reading at the end is a success with a count of 0, not a failure. got is 3 from the read
  // before, so the check also shows that the count is stored anew.
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(got, 0u);

  std::filesystem::create_directory(folder_.path() / "dir");
  const Status folder = files_.OpenLineSource(folder_.File("dir"), &file);
  EXPECT_EQ(folder.description(), "open " + folder_.File("dir") + " (not a regular file): Is a directory");
  // A pipe without a writer is refused at once instead of waiting.
  ASSERT_EQ(::mkfifo(folder_.File("fifo").c_str(), 0600), 0);
  // A blocking open of this pipe would hang the whole test program, as no process ever opens its
  // other end.
  EXPECT_FALSE(files_.OpenLineSource(folder_.File("fifo"), &file).ok());
  EXPECT_EQ(files_.OpenLineSource(folder_.File("none"), &file).number(), kFileNotFound);
}

TEST_F(FileSystemTest, CreateFileEmptiesAnExistingFile) {
  // The old content is longer than the new one, so a file that was overwritten but not emptied
  // would show a leftover tail.
  folder_.Write("out", "a longer older content");
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(files_.CreateFile(folder_.File("out"), &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Slurp(folder_.path() / "out"), "new");
  // The object outlives its Close; a late Append must come back as a Status instead of writing to
  // a descriptor number that may by then belong to another file.
  EXPECT_EQ(file->Append("late").number(), kBadFileNameOrNumber);
}

// The rules of a folder tree, on one site with links of every kind.
TEST_F(FileSystemTest, FolderTreeOpensOnlyWhatLiesBelowItsRoot) {
  folder_.Write("site/page.htm", "page");
  folder_.Write("site/sub/real.htm", "real");
  folder_.Write("site-other/near.htm", "near");  // a folder whose name starts like the root's
  folder_.Write("outside/secret.htm", "secret");
  folder_.Write("outside/folder/page.htm", "folder");
  ASSERT_EQ(::mkfifo(folder_.File("site/pipe.htm").c_str(), 0600), 0);
  const std::string site = folder_.File("site");
  // One symbolic link to make: name is its path below site, target the text stored in it. A
  // relative target counts from the folder that holds the link, so "../page.htm" in sub leads to
  // site/page.htm.
  struct Link {
    const char* name;
    std::string target;
  };
  // The first six links stay below the root, the next six lead out of it, and the last two lead
  // nowhere. sub/far.htm needs two "..": one reaches site, the second leaves it. Adding a link
  // directly in site changes the count of 12 checked below; adding one in sub changes the count of
  // 3.
  const Link kLinks[] = {
      {"relative.htm", "sub/real.htm"},
      {"sub/up.htm", "../page.htm"},
      {"absolute.htm", folder_.File("site/sub/real.htm")},
      {"chain.htm", "relative.htm"},
      {"linkedsub", "sub"},
      {"through.htm", "linkedsub/real.htm"},
      {"out.htm", folder_.File("outside/secret.htm")},
      {"dotdot.htm", "../outside/secret.htm"},
      {"sub/far.htm", "../../outside/secret.htm"},
      {"near.htm", folder_.File("site-other/near.htm")},
      {"chain-out.htm", "out.htm"},
      {"outfolder", "../outside/folder"},
      {"dangling.htm", "missing.htm"},
      {"loop.htm", "loop.htm"},
  };
  for (const Link& link : kLinks) {
    // symlink does not look at its target, so the dangling link and the link to itself can be made
    // like the others.
    ASSERT_EQ(::symlink(link.target.c_str(), folder_.File("site/" + std::string(link.name)).c_str()), 0)
        << link.name;
  }
  // A second way to the same root. Opened as via, absolute.htm still names its target through
  // site, so it opens only because a target may also begin with the root's path as the system
  // resolves it.
  ASSERT_EQ(::symlink(site.c_str(), folder_.File("via").c_str()), 0);

  // A path to open in the tree and what must come of it. The content tells which file was reached,
  // which success alone would not.
  struct OpenCase {
    const char* path;     // below the root
    const char* content;  // nullptr: refused
  };
  // "sub/../page.htm" shows that ".." is allowed while it stays below the root;
  // "../outside/secret.htm" begins with the root's path as text and yet leaves it.
  constexpr OpenCase kCases[] = {
      // Files below the root, reached directly or through links that stay below it.
      {"page.htm", "page"},
      {"sub/real.htm", "real"},
      {"relative.htm", "real"},
      {"sub/up.htm", "page"},
      {"absolute.htm", "real"},
      {"chain.htm", "real"},
      {"through.htm", "real"},
      {"linkedsub/real.htm", "real"},
      {"sub/../page.htm", "page"},
      // Links that lead out, however they are written, and what lies behind them.
      {"out.htm", nullptr},
      {"dotdot.htm", nullptr},
      {"sub/far.htm", nullptr},
      {"near.htm", nullptr},
      {"chain-out.htm", nullptr},
      {"outfolder/page.htm", nullptr},
      {"../outside/secret.htm", nullptr},
      // Nothing, a loop, a folder, a pipe.
      {"dangling.htm", nullptr},
      {"loop.htm", nullptr},
      {"missing.htm", nullptr},
      {"sub", nullptr},
      {"pipe.htm", nullptr},
  };
  // The root as given, with a final slash, and through a link to it.
  for (const std::string& root : {site, site + "/", folder_.File("via")}) {
    const std::unique_ptr<FolderTree> tree = files_.OpenFolderTree(root);
    for (const OpenCase& c : kCases) {
      // Tree paths must begin with the root as it was given, so they are built from each spelling
      // of it. The slash is added only where the root does not end in one.
      const std::string path = (root.back() == '/' ? root : root + "/") + c.path;
      std::unique_ptr<ReadableFile> file;
      const Status opened = tree->OpenLineSource(path, &file);
      // A mismatch must stop the test here: after an unexpected failure there would be no opened
      // file for the Read below.
      ASSERT_EQ(opened.ok(), c.content != nullptr) << path << ": " << opened.ToString();
      if (!opened.ok()) {
        // The failure names the path the caller asked for, even when a link further on is what was
        // refused.
        EXPECT_THAT(opened.description(), HasSubstr(path));
        continue;
      }
      char buffer[16];
      std::size_t got = 0;
      ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
      EXPECT_EQ(std::string(buffer, got), c.content) << path;
    }
    // A path that is not below the root is refused however it reads.
    std::unique_ptr<ReadableFile> file;
    EXPECT_EQ(tree->OpenLineSource(folder_.File("outside/secret.htm"), &file).number(),
              kPermissionDenied);
    // For the root site, this path begins with the same characters, "site", but goes on with
    // "-other" and not with a slash. Comparing text without looking at the end of the folder name
    // would let it in.
    EXPECT_FALSE(tree->OpenLineSource(site + "-other/near.htm", &file).ok());
  }

  const std::unique_ptr<FolderTree> tree = files_.OpenFolderTree(site);
  // Resolve stores kFile or kFolder and never kLink, so this start value cannot pass for a result.
  EntryKind kind = EntryKind::kLink;
  ASSERT_TRUE(tree->Resolve(site + "/chain.htm", &kind).ok());
  EXPECT_EQ(kind, EntryKind::kFile);
  ASSERT_TRUE(tree->Resolve(site + "/linkedsub", &kind).ok());
  EXPECT_EQ(kind, EntryKind::kFolder);
  EXPECT_FALSE(tree->Resolve(site + "/outfolder", &kind).ok());
  EXPECT_FALSE(tree->Resolve(site + "/out.htm", &kind).ok());

  // A folder is listed only when no link leads to it.
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(tree->ListFolder(site + "/sub", &entries).ok());
  EXPECT_EQ(entries.size(), 3u);  // real.htm, up.htm, far.htm
  for (const char* linked : {"linkedsub", "outfolder", "page.htm", "missing"}) {
    // entries holds the three names of sub when the loop begins, so the first refusal has
    // something to clear. linkedsub is refused though it stays below the root: listing, unlike
    // Resolve, follows no link.
    EXPECT_FALSE(tree->ListFolder(site + "/" + linked, &entries).ok()) << linked;
    EXPECT_TRUE(entries.empty());
  }
  ASSERT_TRUE(tree->ListFolder(site, &entries).ok());
  int links = 0;
  // The comparison adds 1 for a link and 0 for anything else. Links are reported as links,
  // whatever they lead to.
  for (const FolderEntry& entry : entries) links += entry.kind == EntryKind::kLink;
  // The table has 14 links, two of them in sub, and a listing does not go into subfolders: 14 - 2
  // = 12. The link via lies beside site, not in it.
  EXPECT_EQ(links, 12);

  // A root that cannot be opened fails every operation, naming the path.
  const std::unique_ptr<FolderTree> missing = files_.OpenFolderTree(folder_.File("gone"));
  // The tree object exists although its root does not, so the reason comes out only at the first
  // operation.
  const Status listed = missing->ListFolder(folder_.File("gone"), &entries);
  EXPECT_EQ(listed.number(), kFileNotFound);
  EXPECT_THAT(listed.description(), HasSubstr(folder_.File("gone")));
}

TEST_F(FileSystemTest, CreateFileNeverWritesThroughALinkNorWaitsForAPipe) {
  folder_.Write("bashrc", "the administrator's own\n");
  ASSERT_EQ(::symlink(folder_.File("bashrc").c_str(), folder_.File("out").c_str()), 0);
  ASSERT_EQ(::mkfifo(folder_.File("fifo").c_str(), 0600), 0);
  std::unique_ptr<WritableFile> file;
  EXPECT_FALSE(files_.CreateFile(folder_.File("out"), &file).ok());
  EXPECT_EQ(Slurp(folder_.path() / "bashrc"), "the administrator's own\n");
  // Opening a pipe for writing normally waits for a reader, and none ever comes here, so a wait
  // would hang the test.
  const Status pipe = files_.CreateFile(folder_.File("fifo"), &file);
  EXPECT_FALSE(pipe.ok());
  EXPECT_THAT(pipe.description(), HasSubstr(folder_.File("fifo")));

  // A regular file is emptied and keeps its mode.
  folder_.Write("kept", "older and longer");
  ASSERT_EQ(::chmod(folder_.File("kept").c_str(), 0640), 0);
  ASSERT_TRUE(files_.CreateFile(folder_.File("kept"), &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Slurp(folder_.path() / "kept"), "new");
  struct stat info;
  ASSERT_EQ(::stat(folder_.File("kept").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileSystemTest, ReplacementTakesTheLinksPlaceAndKeepsAFilesMode) {
  folder_.Write("bashrc", "the administrator's own\n");
  const std::string page = folder_.File("result.htm");
  ASSERT_EQ(::symlink(folder_.File("bashrc").c_str(), page.c_str()), 0);
  std::unique_ptr<WritableFile> file;
  // The link at page is to be replaced itself. Compare CreateFile, which refuses a link outright.
  ASSERT_TRUE(files_.CreateReplacement(page, &file).ok());
  ASSERT_TRUE(file->Append("first page").ok());
  // Until Close, readers see the old entry.
  EXPECT_TRUE(std::filesystem::is_symlink(page));
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Slurp(folder_.path() / "bashrc"), "the administrator's own\n");
  EXPECT_FALSE(std::filesystem::is_symlink(page));
  EXPECT_EQ(Slurp(page), "first page");

  // 0604 is an unusual mode on purpose: with a umask of 022 a created file would get 0644, so
  // finding 0604 again shows that it was taken from the replaced file.
  ASSERT_EQ(::chmod(page.c_str(), 0604), 0);
  ASSERT_TRUE(files_.CreateReplacement(page, &file).ok());
  ASSERT_TRUE(file->Append("second page").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(Slurp(page), "second page");
  struct stat info;
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);

  // Not closed: the old page stays and nothing else is left behind.
  ASSERT_TRUE(files_.CreateReplacement(page, &file).ok());
  ASSERT_TRUE(file->Append("dropped").ok());
  // Destroying the file without Close is what gives up the replacement; the new content must
  // vanish with it.
  file.reset();
  EXPECT_EQ(Slurp(page), "second page");
  // The hidden file has a random name, so the test cannot ask for it. It counts the entries
  // instead: directory_iterator skips only "." and "..", so a leftover would make three.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // bashrc and result.htm
}

TEST_F(FileSystemTest, MeasureFollowsLinksAndTellsFilesFromFolders) {
  folder_.Write("doc.htm", "twelve bytes");
  ASSERT_EQ(::symlink("doc.htm", folder_.File("link.htm").c_str()), 0);
  ASSERT_EQ(::mkfifo(folder_.File("fifo").c_str(), 0600), 0);
  struct stat info;
  ASSERT_EQ(::stat(folder_.File("doc.htm").c_str(), &info), 0);
  // Seconds are widened to 64 bits before the multiplication, as nanoseconds since 1970 do not fit
  // in 32. For example, 5 s and 7 ns give 5000000007.
  const std::int64_t modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;

  // Both names must give the facts of doc.htm. The link's own size would be 7, the length of its
  // target text, instead of 12.
  for (const std::string name : {"doc.htm", "link.htm"}) {
    FileFacts facts;
    ASSERT_TRUE(files_.Measure(folder_.File(name), &facts).ok()) << name;
    EXPECT_EQ(facts.kind, EntryKind::kFile) << name;
    EXPECT_TRUE(facts.regular) << name;
    EXPECT_EQ(facts.size, 12u) << name;
    EXPECT_EQ(facts.modified, modified) << name;
  }
  FileFacts folder;
  ASSERT_TRUE(files_.Measure(folder_.path().string(), &folder).ok());
  EXPECT_EQ(folder.kind, EntryKind::kFolder);
  EXPECT_FALSE(folder.regular);
  FileFacts fifo;
  ASSERT_TRUE(files_.Measure(folder_.File("fifo"), &fifo).ok());
  // A pipe counts as kFile because it is neither a folder nor a link; only the regular flag tells
  // it from an ordinary file.
  EXPECT_EQ(fifo.kind, EntryKind::kFile);
  EXPECT_FALSE(fifo.regular);

  FileFacts untouched;
  // A marker that neither failing call below may change. Measure leaves its output alone on
  // failure, while ReadWholeFile empties it.
  untouched.size = 7;
  const Status missing = files_.Measure(folder_.File("none.htm"), &untouched);
  EXPECT_EQ(missing.number(), kFileNotFound);
  EXPECT_EQ(missing.description(),
            "measure " + folder_.File("none.htm") + ": No such file or directory");
  EXPECT_EQ(files_.Measure(folder_.File("doc.htm/below"), &untouched).number(), kPathNotFound);
  EXPECT_EQ(untouched.size, 7u);
}

TEST_F(FileSystemTest, ReadPrefixStopsAtTheSizeOrTheEnd) {
  // The literal has 14 characters, so the length of 15 takes in its closing zero byte as well, and
  // the file ends with that byte. The cases of 15 and more expect it too.
  folder_.Write("field.txt", std::string("line\0two\r\nrest", 15));
  // The first case asks for 0 bytes, and the old text shows that even then content is replaced.
  std::string content = "stale";
  struct PrefixCase {
    std::size_t size;
    std::string expected;
  };
  const PrefixCase cases[] = {
      {0, ""}, {4, "line"}, {10, std::string("line\0two\r\n", 10)},
      {15, std::string("line\0two\r\nrest", 15)},
      // More than is there, however much more: what is there.
      {1u << 30, std::string("line\0two\r\nrest", 15)},
  };
  for (const PrefixCase& c : cases) {
    ASSERT_TRUE(files_.ReadPrefix(folder_.File("field.txt"), c.size, &content).ok()) << c.size;
    EXPECT_EQ(content, c.expected) << c.size;
  }
  EXPECT_EQ(files_.ReadPrefix(folder_.File("none.txt"), 4, &content).description(),
            "open " + folder_.File("none.txt") + ": No such file or directory");
  std::filesystem::create_directory(folder_.path() / "dir");
  // Set again because the failure just above has emptied content, so the last check would
  // otherwise prove nothing.
  content = "stale";
  EXPECT_EQ(files_.ReadPrefix(folder_.File("dir"), 4, &content).description(),
            "read " + folder_.File("dir") + ": Is a directory");
  EXPECT_EQ(content, "");
}

TEST_F(FileSystemTest, AppendKeepsWhatIsThereAndWhatOthersAppend) {
  const std::string log = folder_.File("Q.LOG");
  std::unique_ptr<WritableFile> first;
  std::unique_ptr<WritableFile> second;
  ASSERT_TRUE(files_.OpenForAppend(log, &first).ok());
  // Two open files on one path stand in for two processes writing to the same log.
  ASSERT_TRUE(files_.OpenForAppend(log, &second).ok());
  ASSERT_TRUE(first->Append("one\r\n").ok());
  ASSERT_TRUE(second->Append("two\r\n").ok());
  // The second writer has added 5 bytes since the first one wrote its own 5. A writer that kept
  // its own position would put "three" at byte 5, over "two"; going to the present end puts it at
  // byte 10.
  ASSERT_TRUE(first->Append("three\r\n").ok());
  EXPECT_TRUE(first->Close().ok());
  first.reset();
  // Opening again must keep the three lines already there.
  ASSERT_TRUE(files_.OpenForAppend(log, &first).ok());
  ASSERT_TRUE(first->Append("four\r\n").ok());
  // The log is read while both files are still open, so appended text has to be visible without
  // waiting for Close.
  EXPECT_EQ(Slurp(log), "one\r\ntwo\r\nthree\r\nfour\r\n");

  std::filesystem::create_directory(folder_.path() / "dir");
  std::unique_ptr<WritableFile> folder;
  const Status refused = files_.OpenForAppend(folder_.File("dir"), &folder);
  EXPECT_EQ(refused.description(), "open " + folder_.File("dir") + ": Is a directory");
  EXPECT_EQ(folder, nullptr);
}

TEST_F(FileSystemTest, ProgramPathIsTheRunningExecutable) {
  std::string path;
  ASSERT_TRUE(files_.ProgramPath(&path).ok());
  // The test program must be built under this name, or this check fails.
  EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
  // /proc/self/exe is Linux's link to the running executable, which gives an answer independent of
  // ProgramPath.
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());

  FaultyFileSystem faulty;
  faulty.FailProgramPath();
  std::string unchanged = "kept";
  EXPECT_EQ(faulty.ProgramPath(&unchanged).number(), kFileNotFound);
  EXPECT_EQ(unchanged, "kept");
}

TEST_F(FileSystemTest, IsFolderAndExistsFollowLinks) {
  folder_.Write("sub/doc.htm", "x");
  ASSERT_EQ(::symlink("sub", folder_.File("to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("gone", folder_.File("dangling").c_str()), 0);
  // The two answers part only for a file, which exists and is no folder. A dangling link and a
  // path through a file count as not there.
  const struct {
    const char* name;
    bool folder;
    bool exists;
  } cases[] = {
      {"sub", true, true},         {"to-sub", true, true},   {"sub/doc.htm", false, true},
      {"dangling", false, false},  {"none", false, false},   {"sub/doc.htm/x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFolder(files_, folder_.File(c.name)), c.folder) << c.name;
    EXPECT_EQ(Exists(files_, folder_.File(c.name)), c.exists) << c.name;
  }
  FaultyFileSystem faulty;
  // sub does exist, so both answers below come from the failed measurement alone: a failure reads
  // as "no", not as an error.
  faulty.FailMeasuresFrom(1);
  EXPECT_FALSE(IsFolder(faulty, folder_.File("sub")));
  EXPECT_FALSE(Exists(faulty, folder_.File("sub")));
}

TEST_F(FileSystemTest, MeasureReadableOpensWithoutWaitingAndNamesTheFailure) {
  folder_.Write("doc.htm", "twelve bytes");
  ASSERT_EQ(::mkfifo(folder_.File("fifo").c_str(), 0600), 0);
  FileFacts facts;
  ASSERT_TRUE(files_.MeasureReadable(folder_.File("doc.htm"), &facts).ok());
  EXPECT_TRUE(facts.regular);
  EXPECT_EQ(facts.size, 12u);
  // A pipe without a writer opens at once instead of waiting.
  ASSERT_TRUE(files_.MeasureReadable(folder_.File("fifo"), &facts).ok());
  EXPECT_FALSE(facts.regular);
  // A folder may be opened for reading too, so it gives facts here, although ReadWholeFile fails
  // on it.
  ASSERT_TRUE(files_.MeasureReadable(folder_.path().string(), &facts).ok());
  EXPECT_EQ(facts.kind, EntryKind::kFolder);

  FileFacts untouched;
  untouched.size = 7;
  const Status missing = files_.MeasureReadable(folder_.File("none.htm"), &untouched);
  EXPECT_EQ(missing.number(), kFileNotFound);
  EXPECT_EQ(missing.description(),
            "open " + folder_.File("none.htm") + ": No such file or directory");
  EXPECT_EQ(untouched.size, 7u);
}

TEST_F(FileSystemTest, FolderChangesNameWhatFailed) {
  folder_.Write("doc.htm", "x");
  const std::string deep = folder_.File("a/b/c");
  EXPECT_TRUE(files_.CreateFolders(deep).ok());
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(files_.CreateFolders(deep).ok()) << "a folder that is there is no failure";
  // A file stands where a folder is needed. The description names the whole path asked for, not
  // the part that is in the way.
  const Status through_file = files_.CreateFolders(folder_.File("doc.htm/sub"));
  EXPECT_FALSE(through_file.ok());
  EXPECT_THAT(through_file.description(),
              ::testing::StartsWith("create folder " + folder_.File("doc.htm/sub") + ": "));

  EXPECT_TRUE(files_.MayWrite(folder_.path().string()).ok());
  const Status no_folder = files_.MayWrite(folder_.File("none"));
  EXPECT_EQ(no_folder.number(), kFileNotFound);
  EXPECT_EQ(no_folder.description(),
            "access " + folder_.File("none") + ": No such file or directory");

  // A link never replaces what is there.
  folder_.Write("other.htm", "other");
  // The target exists with other content, so the checks below would notice a replacement, which is
  // what a rename would do.
  const Status taken = files_.LinkNew(folder_.File("doc.htm"), folder_.File("other.htm"));
  EXPECT_EQ(taken.number(), kFileAlreadyExists);
  EXPECT_EQ(taken.description(), "link " + folder_.File("doc.htm") + " to " +
                                     folder_.File("other.htm") + ": File exists");
  EXPECT_EQ(Slurp(folder_.File("other.htm")), "other");
  EXPECT_TRUE(files_.LinkNew(folder_.File("doc.htm"), folder_.File("second.htm")).ok());
  EXPECT_EQ(Slurp(folder_.File("second.htm")), "x");

  EXPECT_TRUE(files_.Remove(folder_.File("second.htm")).ok());
  EXPECT_FALSE(std::filesystem::exists(folder_.File("second.htm")));
  EXPECT_TRUE(files_.Remove(folder_.File("second.htm")).ok()) << "a missing file is no failure";
  // Remove does not descend: a still holds b/c, so the call fails, and the last check finds the
  // whole chain in place.
  const Status full = files_.Remove(folder_.File("a"));  // a folder that is not empty
  EXPECT_FALSE(full.ok());
  EXPECT_THAT(full.description(), ::testing::StartsWith("remove " + folder_.File("a") + ": "));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
}

TEST_F(FileSystemTest, CurrentFolderSameFileAndAbsolutePaths) {
  std::string current;
  ASSERT_TRUE(files_.CurrentFolder(&current).ok());
  EXPECT_EQ(current, std::filesystem::current_path().string());
  // The path is only joined to the current folder as text; no db folder has to exist for it.
  EXPECT_EQ(AbsolutePath(files_, "db/Quorvel.mdb"), current + "/db/Quorvel.mdb");
  EXPECT_EQ(AbsolutePath(files_, "/srv/x"), "/srv/x");
  EXPECT_EQ(AbsolutePath(files_, ""), "");

  folder_.Write("sub/doc.htm", "x");
  ASSERT_EQ(::symlink("sub", folder_.File("to-sub").c_str()), 0);
  bool same = false;
  ASSERT_TRUE(files_.SameFile(folder_.File("sub"), folder_.File("to-sub"), &same).ok());
  EXPECT_TRUE(same);
  ASSERT_TRUE(files_.SameFile(folder_.File("sub"), folder_.path().string(), &same).ok());
  EXPECT_FALSE(same);
  // Set to true so that the false found below must have been stored by the failing call.
  same = true;
  // The first path can be measured and the second cannot; the description names the one that
  // failed.
  const Status missing = files_.SameFile(folder_.File("sub"), folder_.File("none"), &same);
  EXPECT_EQ(missing.number(), kFileNotFound);
  EXPECT_EQ(missing.description(),
            "measure " + folder_.File("none") + ": No such file or directory");
  EXPECT_FALSE(same);

  {
    // TMPDIR is the first variable looked at, so whatever the machine has set in TMP, TEMP or
    // TEMPDIR does not disturb these checks.
    quorvel::testing::ScopedEnv tmpdir("TMPDIR", folder_.File("sub"));
    EXPECT_EQ(TempFolderPath(files_), folder_.File("sub"));
    // A variable that names no folder is passed over for /tmp.
    quorvel::testing::ScopedEnv file("TMPDIR", folder_.File("sub/doc.htm"));
    EXPECT_EQ(TempFolderPath(files_), "/tmp");
  }

  // Without a current folder a relative path stays as it is.
  FaultyFileSystem faulty;
  // Finding the current folder and comparing two files count as measures in the double, so this
  // one setting makes all the calls below fail.
  faulty.FailMeasuresFrom(1, ENOENT);
  EXPECT_EQ(faulty.CurrentFolder(&current).description(),
            "find the current folder: No such file or directory");
  EXPECT_EQ(AbsolutePath(faulty, "db/Quorvel.mdb"), "db/Quorvel.mdb");
  same = true;
  EXPECT_FALSE(faulty.SameFile(folder_.File("sub"), folder_.File("to-sub"), &same).ok());
  EXPECT_FALSE(same);
}

TEST(SignalHandlerWriteTest, WritesAllOrDropsItSilently) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The message fits in the pipe's buffer, so the write returns although nobody is reading yet.
  WriteAllFromSignalHandler(ends[1], "CGIQuorvel: late\n");
  // Closed before the read: if nothing had been written, read would then return 0 at once instead
  // of waiting for ever.
  ASSERT_EQ(::close(ends[1]), 0);
  char got[64] = {};
  // The message is 17 bytes: 10 for the name, 2 for the colon and space, 4 for "late" and 1 for
  // the line end. The zeroed array supplies the end of string that the next check needs.
  EXPECT_EQ(::read(ends[0], got, sizeof got), 17);
  EXPECT_STREQ(got, "CGIQuorvel: late\n");
  ::close(ends[0]);
  // A descriptor that is closed: nothing to report to, nothing happens.
  WriteAllFromSignalHandler(ends[1], "lost");
}

TEST_F(FileSystemTest, FaultyFileSystemFailsChecksAndFolderChanges) {
  FaultyFileSystem faulty;
  folder_.Write("doc.htm", "x");
  faulty.FailMeasuresFrom(1, EIO);
  FileFacts facts;
  EXPECT_EQ(faulty.MeasureReadable(folder_.File("doc.htm"), &facts).number(), kDeviceIoError);
  EXPECT_EQ(faulty.MayWrite(folder_.path().string()).description(),
            "access " + folder_.path().string() + ": Input/output error");
  // MeasureReadable and MayWrite share the counter of the measures, and failed calls are counted
  // like successful ones.
  EXPECT_EQ(faulty.measures(), 2);

  // Changes to folders count as writes. The checks on the disk show that a failing call has not
  // done its work first: no new folder, no second name, and doc.htm still there.
  faulty.FailWritesFrom(1, ENOSPC);
  EXPECT_EQ(faulty.CreateFolders(folder_.File("new")).number(), kDiskFull);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("new")));
  EXPECT_EQ(faulty.Remove(folder_.File("doc.htm")).number(), kDiskFull);
  EXPECT_EQ(faulty.LinkNew(folder_.File("doc.htm"), folder_.File("two.htm")).number(), kDiskFull);
  EXPECT_TRUE(std::filesystem::exists(folder_.File("doc.htm")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("two.htm")));
  EXPECT_EQ(faulty.writes(), 3);
}

TEST_F(FileSystemTest, FaultyFileSystemFailsFromTheNthOperationOn) {
  FaultyFileSystem faulty;
  const std::string file = folder_.File("reg");
  // Only the first write passes. With no error given, the double reports a full disk.
  faulty.FailWritesFrom(2);
  EXPECT_TRUE(faulty.WriteFileAtomically(file, "one").ok());
  const Status second = faulty.WriteFileAtomically(file, "two");
  EXPECT_EQ(second.number(), kDiskFull);
  EXPECT_EQ(second.description(), "write " + file + ".tmp: No space left on device");
  // The third write fails as well: the setting holds from the given operation on, not for that one
  // alone.
  EXPECT_EQ(faulty.WriteFileAtomically(file, "three").number(), kDiskFull);
  EXPECT_EQ(Slurp(file), "one");
  EXPECT_EQ(faulty.writes(), 3);

  // Zero means that no read fails.
  faulty.FailReadsFrom(0);
  std::string content;
  EXPECT_TRUE(faulty.ReadWholeFile(file, &content).ok());
  faulty.FailReadsFrom(1, EIO);
  EXPECT_EQ(faulty.ReadWholeFile(file, &content).number(), kDeviceIoError);
  EXPECT_EQ(content, "");
  // The count runs on across both settings: one read that passed and one that failed.
  EXPECT_EQ(faulty.reads(), 2);

  FileFacts facts;
  faulty.FailMeasuresFrom(2, ENOENT);
  EXPECT_TRUE(faulty.Measure(file, &facts).ok());
  // Three bytes, the length of "one", because the later writes never reached the file.
  EXPECT_EQ(facts.size, 3u);
  const Status measured = faulty.Measure(file, &facts);
  EXPECT_EQ(measured.number(), kFileNotFound);
  EXPECT_EQ(measured.description(), "measure " + file + ": No such file or directory");
  EXPECT_EQ(faulty.measures(), 2);

  // A listing of a folder tree: the root lists, then the next fails and
  // leaves no entries behind.
  folder_.Write("sub/x.txt", "x");
  const std::unique_ptr<FolderTree> tree = faulty.OpenFolderTree(folder_.path().string());
  // Set after the tree was opened and still obeyed, so the tree asks the double at each listing.
  // Opening it counts as no listing, as the total of 2 below shows.
  faulty.FailListingsFrom(2);
  std::vector<FolderEntry> entries;
  EXPECT_TRUE(tree->ListFolder(folder_.path().string(), &entries).ok());
  EXPECT_FALSE(entries.empty());
  const Status listed = tree->ListFolder(folder_.File("sub"), &entries);
  EXPECT_EQ(listed.number(), kDeviceIoError);
  EXPECT_EQ(listed.description(), "list " + folder_.File("sub") + ": Input/output error");
  // The listing of the root had filled entries, so the failure must have cleared it, as a failure
  // of the real tree does.
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(faulty.listings(), 2);
}

}  // namespace
}  // namespace quorvel::platform
