/*
 * Drives RegistryStore against real files in temporary folders and checks both what the calls
 * return and what is left on disk. The fixture ties a folder, an environment variable and a store
 * together, and tests build further stores on the same folder to show that the state lives in the
 * files and not in the object. Disk failures come from two sources: folders or plain files put
 * where the store expects something else, and a FaultyFileSystem handed to the constructor. The
 * concurrency tests share the writer, watcher and checking helpers above them, once with processes
 * and once with threads. The last tests need no fixture and cover folder lookup, root handles and
 * value sizes.
 */
#include "platform/registry_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/reg_file.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

using ::quorvel::testing::ScopedEnv;
using ::quorvel::testing::Slurp;
using ::quorvel::testing::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Holds no root name, since the root is passed separately. The path is four keys deep, so a first
// write to it also has to create three parent keys.
constexpr char kOptions[] = "Software\\TORVAK\\Quorvel\\options";

// Each test gets a fresh folder and points QUORVEL_REGISTRY at it, so no test
// sees another test's files or the developer's own settings.
class RegistryStoreTest : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, not in the order of this list. Both
  // env_ and store_ take their path from temp_, so temp_ has to stay declared before them.
  RegistryStoreTest() : env_("QUORVEL_REGISTRY", temp_.path().string()), store_(temp_.path()) {}

  // Despite the name, a failed read does not end the test. ASSERT_* needs a function that returns
  // void, so this uses EXPECT_TRUE, records the failure and returns the empty optional. A caller
  // that expects std::nullopt still fails through that recorded expectation.
  std::optional<RegistryValue> ReadOrDie(RootKey root, std::string_view key,
                                         std::string_view name) const {
    std::optional<RegistryValue> value;
    const Status status = store_.Read(root, key, name, &value);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return value;
  }

  // Spells the file name out instead of asking FileFor, so the tests also pin the name under which
  // the store keeps this root.
  std::filesystem::path UserFile() const { return temp_.path() / "HKEY_CURRENT_USER.reg"; }

  TempFolder temp_{"registry"};
  ScopedEnv env_;
  RegistryStore store_;
};

TEST_F(RegistryStoreTest, MissingFileIsAnEmptyRootKey) {
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "database"), std::nullopt);
  // Starts as true so that the check below passes only if KeyExists really stores false for a root
  // whose file is missing.
  bool exists = true;
  ASSERT_TRUE(store_.KeyExists(RootKey::kLocalMachine, "Software", &exists).ok());
  EXPECT_FALSE(exists);

  // Neither does a missing folder fail a read.
  const RegistryStore elsewhere(temp_.path() / "not" / "there");
  // Filled beforehand to show that a successful read that finds nothing resets the value, unlike a
  // failed read, which leaves it alone.
  std::optional<RegistryValue> value = RegistryValue::String("unchanged");
  EXPECT_TRUE(elsewhere.Read(RootKey::kCurrentUser, kOptions, "x", &value).ok());
  EXPECT_EQ(value, std::nullopt);
}

TEST_F(RegistryStoreTest, ReadTakesNoLockAndCreatesNothing) {
  const RegistryStore elsewhere(temp_.path() / "sub");
  std::optional<RegistryValue> value;
  ASSERT_TRUE(elsewhere.Read(RootKey::kCurrentUser, kOptions, "x", &value).ok());
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "sub"));

  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, "A", "v", RegistryValue::String("x")).ok());
  // Write leaves its lock file behind, because releasing the lock only closes the descriptor. It
  // is removed here so that a read that took the lock would show itself by creating the file
  // again.
  std::filesystem::remove(temp_.path() / "HKEY_CURRENT_USER.reg.lock");
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, "A", "v"), RegistryValue::String("x"));
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "HKEY_CURRENT_USER.reg.lock"));
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAfterReopening) {
  ASSERT_TRUE(RegistryStore(temp_.path())
                  .Write(RootKey::kCurrentUser, "Software\\Acme\\Options", "MaxDepth",
                         RegistryValue::Dword(10))
                  .ok());
  std::optional<RegistryValue> value;
  // The second store shares nothing with the first but the folder, which it finds through the
  // variable set by the fixture. The value can therefore only have come from the file.
  ASSERT_TRUE(RegistryStore::FromEnvironment()
                  .Read(RootKey::kCurrentUser, "SOFTWARE\\acme\\OPTIONS", "maxdepth", &value)
                  .ok());
  EXPECT_EQ(value, RegistryValue::Dword(10));
}

TEST_F(RegistryStoreTest, RewritingKeepsTheFirstSpellingAndTheOtherValues) {
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "Database",
                           RegistryValue::String("/a/"))
                  .ok());
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "text", RegistryValue::String("/t/"))
                  .ok());
  // Differs from the first write in case alone, in both the key and the value name, so it has to
  // replace that value and not add a second key or entry.
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, "software\\torvak\\QUORVEL\\Options",
                           "DATABASE", RegistryValue::String("/b/"))
                  .ok());

  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "database"), RegistryValue::String("/b/"));
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "text"), RegistryValue::String("/t/"));
  const std::string text = Slurp(UserFile());
  // The replaced value keeps its place before "text" as well as its spelling, so a rewrite does
  // not move an entry to the end.
  EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]\n"
                              "\"Database\"=\"/b/\"\n\"text\"=\"/t/\"\n"));
  // This search respects case: the stored "Quorvel" does not match, and a hit would mean that the
  // spelling of the third write got into the file.
  EXPECT_EQ(text.find("QUORVEL"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, WriteCreatesTheWholeKeyPath) {
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "v", RegistryValue::String("")).ok());
  // Only the deepest key was named in the write. The parents hold no values, yet each must count
  // as existing.
  for (const char* key :
       {"Software", "Software\\TORVAK", "Software\\TORVAK\\Quorvel", kOptions}) {
    bool exists = false;
    ASSERT_TRUE(store_.KeyExists(RootKey::kCurrentUser, key, &exists).ok());
    EXPECT_TRUE(exists) << key;
  }
  // An empty text is a value of its own, not a missing one.
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "v"), RegistryValue::String(""));

  std::vector<std::string> names;
  ASSERT_TRUE(store_.SubKeyNames(RootKey::kCurrentUser, "Software\\TORVAK", &names).ok());
  EXPECT_THAT(names, ElementsAre("Quorvel"));
}

TEST_F(RegistryStoreTest, EachRootKeyHasItsOwnFile) {
  // The empty name addresses the default value, which the file shows as @ instead of a quoted
  // name.
  ASSERT_TRUE(store_.Write(RootKey::kClassesRoot, "http\\shell\\open\\command", "",
                           RegistryValue::String("browser %1"))
                  .ok());
  ASSERT_TRUE(store_.Write(RootKey::kLocalMachine, "NETWORK\\LOGON", "username",
                           RegistryValue::String("jan"))
                  .ok());
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "HKEY_CLASSES_ROOT.reg"));
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "HKEY_LOCAL_MACHINE.reg"));
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
  EXPECT_THAT(Slurp(temp_.path() / "HKEY_CLASSES_ROOT.reg"),
              HasSubstr("[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n@=\"browser %1\"\n"));
  EXPECT_EQ(ReadOrDie(RootKey::kClassesRoot, "http\\shell\\open\\command", ""),
            RegistryValue::String("browser %1"));
  // The same key and name exist under the local machine root, so finding them here would mean that
  // the roots are mixed up.
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, "NETWORK\\LOGON", "username"), std::nullopt);
}

TEST_F(RegistryStoreTest, ValueAndSubKeyNamesOfAKey) {
  // The names are written in the order b, default, a, which is not sorted, so the check on
  // ValueNames can tell file order from alphabetical order.
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, "K", "b", RegistryValue::Dword(1)).ok());
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, "K", "", RegistryValue::String("d")).ok());
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, "K", "a", RegistryValue::String("x")).ok());
  // Created in the opposite order to the one expected from SubKeyNames below. The key K\Alpha is
  // never created by name: it exists only as a parent of "deeper", and "deeper" itself must not be
  // listed because it is not a direct sub-key.
  ASSERT_TRUE(store_.CreateKey(RootKey::kCurrentUser, "K\\zeta").ok());
  ASSERT_TRUE(store_.CreateKey(RootKey::kCurrentUser, "K\\Alpha\\deeper").ok());

  std::vector<std::string> names;
  ASSERT_TRUE(store_.ValueNames(RootKey::kCurrentUser, "k", &names).ok());
  EXPECT_THAT(names, ElementsAre("b", "", "a"));
  // The trailing backslash is dropped when the path is normalized, so this names the same key as
  // "K". The vector still holds the value names from the call before, which the result must
  // replace, not extend.
  ASSERT_TRUE(store_.SubKeyNames(RootKey::kCurrentUser, "K\\", &names).ok());
  EXPECT_THAT(names, ElementsAre("Alpha", "zeta"));
  // A key without values succeeds with an empty list, while a missing key fails. The names left
  // from the previous call make the check prove that the list was cleared.
  ASSERT_TRUE(store_.ValueNames(RootKey::kCurrentUser, "K\\zeta", &names).ok());
  EXPECT_TRUE(names.empty());

  const Status missing = store_.ValueNames(RootKey::kCurrentUser, "K\\nope", &names);
  EXPECT_EQ(missing.number(), kRegistryKeyNotFound);
  EXPECT_THAT(missing.description(), HasSubstr("K\\nope"));
  EXPECT_EQ(store_.SubKeyNames(RootKey::kCurrentUser, "nope", &names).number(), kRegistryKeyNotFound);
}

TEST_F(RegistryStoreTest, BadNamesAreRefusedAndNothingIsWritten) {
  // The literal stands for a\\b, a path with an empty key name between two backslashes.
  // Normalizing fails before Rewrite is entered, so no lock or data file is made.
  const Status key = store_.Write(RootKey::kCurrentUser, "a\\\\b", "v", RegistryValue::String(""));
  EXPECT_FALSE(key.ok());
  EXPECT_THAT(key.description(), HasSubstr("key name"));
  // The key is valid here, so the call gets past the key check and is refused for the line break
  // in the value name, still before any file is touched.
  const Status name =
      store_.Write(RootKey::kCurrentUser, "a", "line\nbreak", RegistryValue::String(""));
  EXPECT_FALSE(name.ok());
  EXPECT_THAT(name.description(), HasSubstr("value name"));
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(RegistryStoreTest, DamagedFileIsReadAsFarAsPossibleAndNeverRewritten) {
  const std::string damaged =
      "REGEDIT4\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]\n"
      "\"database\"=\"/srv/\"\n"
      "this line is not a value\n"
      "[HKEY_CURRENT_USER\\Software\\Broken\n"
      "\"lost\"=\"x\"\n"
      "[HKEY_CURRENT_USER\\Other]\n"
      "\"cut\"=\"no end\n";
  temp_.Write("HKEY_CURRENT_USER.reg", damaged);

  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "database"),
            RegistryValue::String("/srv/"));
  // The header with the missing bracket must not open a key, so the value below it cannot be read
  // under that name.
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, "Software\\Broken", "lost"), std::nullopt);

  const Status write =
      store_.Write(RootKey::kCurrentUser, kOptions, "text", RegistryValue::String("/t/"));
  EXPECT_FALSE(write.ok());
  EXPECT_THAT(write.description(), HasSubstr(UserFile().string()));
  EXPECT_THAT(write.description(), HasSubstr("line 5"));
  // CreateKey goes through the same Rewrite as Write, so it is refused too, although it would only
  // add a key.
  EXPECT_FALSE(store_.CreateKey(RootKey::kCurrentUser, "New").ok());
  EXPECT_EQ(Slurp(UserFile()), damaged);
  EXPECT_FALSE(std::filesystem::exists(UserFile().string() + ".tmp"));
}

TEST_F(RegistryStoreTest, GarbageFileIsNeverRewritten) {
  std::string garbage;
  // 7919 is odd, so the products modulo 256 run through all 256 byte values before repeating, 16
  // times in 4096 bytes. The text thus contains NUL and line breaks, starting 0, 239, 222. The
  // first line feed comes at index 150, so the first line is already 150 bytes of noise.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  temp_.Write("HKEY_CURRENT_USER.reg", garbage);

  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "database"), std::nullopt);
  const Status write =
      store_.Write(RootKey::kCurrentUser, kOptions, "text", RegistryValue::String("/t/"));
  EXPECT_FALSE(write.ok());
  EXPECT_THAT(write.description(), HasSubstr("HKEY_CURRENT_USER.reg: line 1"));
  EXPECT_EQ(Slurp(UserFile()), garbage);
}

TEST_F(RegistryStoreTest, FolderWhereTheFileShouldBeFailsReadAndWrite) {
  // A folder under the data file's name exists but cannot be read as a file. This must be told
  // apart from a missing file, which would count as an empty root.
  std::filesystem::create_directory(UserFile());
  std::optional<RegistryValue> value = RegistryValue::String("unchanged");
  const Status read = store_.Read(RootKey::kCurrentUser, kOptions, "x", &value);
  EXPECT_FALSE(read.ok());
  EXPECT_EQ(read.number(), kPathFileAccessError);  // EISDIR has no file error of its own
  EXPECT_THAT(read.description(), HasSubstr(UserFile().string()));
  EXPECT_EQ(value, RegistryValue::String("unchanged"));

  // Rewrite takes the lock, then fails when it reads the current content, so it does not get as
  // far as replacing anything.
  const Status write = store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(1));
  EXPECT_FALSE(write.ok());
  EXPECT_THAT(write.description(), HasSubstr(UserFile().string()));
  EXPECT_TRUE(std::filesystem::is_directory(UserFile()));
}

TEST_F(RegistryStoreTest, FailedTemporaryFileLeavesTheFileAsItWas) {
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(1)).ok());
  const std::string before = Slurp(UserFile());
  // The temporary name is fixed, so a folder in its place blocks the atomic write after the lock,
  // the read and the change have all succeeded.
  std::filesystem::create_directory(UserFile().string() + ".tmp");

  // Writes 2 over 1 on purpose. With the same number the text would be unchanged, and Rewrite
  // would return success without needing the temporary file.
  const Status write = store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(2));
  EXPECT_FALSE(write.ok());
  EXPECT_THAT(write.description(), HasSubstr(".tmp"));
  EXPECT_EQ(Slurp(UserFile()), before);
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "x"), RegistryValue::Dword(1));
}

TEST_F(RegistryStoreTest, FullDiskFailsTheWriteAndLeavesTheFileAsItWas) {
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(1)).ok());
  const std::string before = Slurp(UserFile());
  // The store keeps a pointer to this object, so it has to be declared before the store and
  // outlive it.
  testing::FaultyFileSystem files;
  files.FailWritesFrom(1);  // ENOSPC
  RegistryStore full(temp_.path(), files);

  const Status write = full.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(2));
  EXPECT_EQ(write.number(), kDiskFull);
  EXPECT_THAT(write.description(), HasSubstr(UserFile().string()));
  EXPECT_EQ(Slurp(UserFile()), before);
  // A failed write must also clear away its temporary file, not just spare the data file.
  EXPECT_FALSE(std::filesystem::exists(UserFile().string() + ".tmp"));
  // Reading still works: only writes fail.
  std::optional<RegistryValue> value;
  ASSERT_TRUE(full.Read(RootKey::kCurrentUser, kOptions, "x", &value).ok());
  EXPECT_EQ(value, RegistryValue::Dword(1));
}

TEST_F(RegistryStoreTest, ReadErrorFailsTheReadAndLeavesTheValueUnchanged) {
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(1)).ok());
  testing::FaultyFileSystem files;
  // Failing from the first read on means that the store cannot load the file at all. The error has
  // to come back as a failure and not be mistaken for a missing file.
  files.FailReadsFrom(1);  // EIO
  RegistryStore failing(temp_.path(), files);
  std::optional<RegistryValue> value = RegistryValue::String("unchanged");
  const Status read = failing.Read(RootKey::kCurrentUser, kOptions, "x", &value);
  EXPECT_EQ(read.number(), kDeviceIoError);
  EXPECT_EQ(value, RegistryValue::String("unchanged"));
  // A write reads the file first, so it fails too and changes nothing.
  EXPECT_EQ(failing.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(2)).number(),
            kDeviceIoError);
  EXPECT_EQ(ReadOrDie(RootKey::kCurrentUser, kOptions, "x"), RegistryValue::Dword(1));
}

TEST_F(RegistryStoreTest, FileWhereTheFolderShouldBeFailsTheWrite) {
  temp_.Write("plain-file", "x");
  // The parent of the store's folder is a plain file, so creating the folder fails. That is the
  // first step of Rewrite, ahead of the lock and the read.
  RegistryStore store(temp_.path() / "plain-file" / "registry");
  const Status write = store.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(1));
  EXPECT_FALSE(write.ok());
  EXPECT_EQ(write.number(), kPathNotFound);  // ENOTDIR
  EXPECT_THAT(write.description(), HasSubstr("plain-file"));
  EXPECT_EQ(Slurp(temp_.path() / "plain-file"), "x");
}

TEST_F(RegistryStoreTest, WriteOfTheValueTheFileHoldsWritesNothing) {
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::String("a")).ok());
  const std::string before = Slurp(UserFile());
  testing::FaultyFileSystem files;
  files.FailWritesFrom(1);  // a write that reached the disk would fail
  RegistryStore full(temp_.path(), files);

  // The changed text comes out equal to the content just read, so Rewrite returns success before
  // it calls WriteFileAtomically. That is why a file system that refuses writes does no harm here.
  EXPECT_TRUE(full.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::String("a")).ok());
  EXPECT_EQ(files.writes(), 0);
  EXPECT_EQ(Slurp(UserFile()), before);
  // The same text of another type, or another value, is a change.
  EXPECT_EQ(full.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(1)).number(),
            kDiskFull);
  EXPECT_EQ(full.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::String("b")).number(),
            kDiskFull);
  // Failed attempts are counted too: one for the changed type and one for the changed text, and
  // none for the equal write before them.
  EXPECT_EQ(files.writes(), 2);
  EXPECT_EQ(Slurp(UserFile()), before);
}

TEST_F(RegistryStoreTest, RewriteKeepsTheFilePermissions) {
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(1)).ok());
  ASSERT_EQ(::chmod(UserFile().c_str(), 0640), 0);
  // The number has to differ from the stored one, or the file would not be replaced and the mode
  // would survive trivially. Renaming a new file into place brings that file's own mode, so the
  // old one must be carried over.
  ASSERT_TRUE(store_.Write(RootKey::kCurrentUser, kOptions, "x", RegistryValue::Dword(2)).ok());
  struct stat info;
  ASSERT_EQ(::stat(UserFile().c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and keeps the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Writers in several processes (or threads) each set their own values many
// times. Every write must land, and a reader that takes no lock must find a
// whole, parsable file every time it looks.
constexpr int kWriters = 4;
// Has to be a multiple of 10, because ExpectEveryValueLanded takes the last ten writes to fill
// slots 0 to 9 in order. With 45, slot 0 would end at 40 while the check expects 35.
constexpr int kWritesEach = 40;

// Reports through a flag and not through gtest, because it also runs in forked children, whose
// recorded failures would not reach the parent. The flag is only ever cleared, so the caller has
// to set it to true first.
void WriteMany(const std::filesystem::path& folder, int writer, bool* all_ok) {
  RegistryStore store(folder);
  for (int i = 0; i < kWritesEach; ++i) {
    // Each writer cycles through ten names of its own: writer 2 at i = 37 sets "w2-7" to "37".
    // Writers never touch each other's names, so the final content does not depend on who finishes
    // last.
    const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i % 10);
    const Status status = store.Write(RootKey::kCurrentUser, kOptions, name,
                                      RegistryValue::String(std::to_string(i)));
    if (!status.ok()) *all_ok = false;
  }
}

// Returns void because ASSERT_TRUE needs that. All writers replace the same file, so one that
// worked from stale content would drop or set back another's values. Slot 7 of every writer must
// hold "37".
void ExpectEveryValueLanded(const RegistryStore& store) {
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int slot = 0; slot < 10; ++slot) {
      // The last write to slot s was i = kWritesEach - 10 + s.
      std::optional<RegistryValue> value;
      const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(slot);
      ASSERT_TRUE(store.Read(RootKey::kCurrentUser, kOptions, name, &value).ok());
      EXPECT_EQ(value, RegistryValue::String(std::to_string(kWritesEach - 10 + slot))) << name;
    }
  }
}

// Reads the file until `stop`, counting the looks that did not parse whole.
void WatchFile(const std::filesystem::path& file, const std::atomic<bool>& stop,
               int* broken_looks) {
  while (!stop.load()) {
    // Reads the file directly and without the lock, like a foreign reader, so it may look at any
    // moment of a rewrite.
    const std::string text = Slurp(file);
    if (text.empty()) continue;  // not written yet
    // The counter is a plain int: only the watcher changes it while running, and the tests read it
    // after join.
    if (!ParseRegFile(text, "HKEY_CURRENT_USER").problems.empty()) ++*broken_looks;
  }
}

TEST_F(RegistryStoreTest, ConcurrentProcessesLoseNoWrite) {
  // Fork before the watcher thread exists: a child of a threaded process may
  // inherit a lock some other thread held.
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit, so that it neither returns into the test run nor
    // executes destructors and exit handlers inherited from the parent. Its exit status carries
    // the result back.
    if (pid == 0) {
      bool all_ok = true;
      WriteMany(temp_.path(), writer, &all_ok);
      ::_exit(all_ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::atomic<bool> stop{false};
  int broken_looks = 0;
  // A thread copies its arguments, and an atomic cannot be copied, so the flag is passed by
  // reference. It has to outlive the thread.
  std::thread watcher(WatchFile, UserFile(), std::cref(stop), &broken_looks);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED comes first because the exit code means something only for a child that ended by
    // itself. A child killed by a signal counts as failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid << " failed";
  }
  // Set after all the writers have ended, so the watcher looks during the whole time they are
  // working. Without it the join below would wait forever.
  stop = true;
  watcher.join();

  EXPECT_EQ(broken_looks, 0);
  ExpectEveryValueLanded(store_);
  EXPECT_FALSE(std::filesystem::exists(UserFile().string() + ".tmp"));
}

// A flock belongs to the open file description, not to the process. Each write opens the lock file
// anew, so threads of one process exclude each other just as processes do.
TEST_F(RegistryStoreTest, ConcurrentThreadsLoseNoWrite) {
  std::atomic<bool> stop{false};
  int broken_looks = 0;
  std::thread watcher(WatchFile, UserFile(), std::cref(stop), &broken_looks);

  // Each thread gets the address of its own element, so they share no flag and need no atomic.
  // There must be one true per writer: with five writers, the fifth element would start as false
  // and fail the test.
  bool ok[kWriters] = {true, true, true, true};
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back(WriteMany, temp_.path(), writer, &ok[writer]);
  }
  for (std::thread& thread : writers) thread.join();
  stop = true;
  watcher.join();

  for (int writer = 0; writer < kWriters; ++writer) EXPECT_TRUE(ok[writer]) << writer;
  EXPECT_EQ(broken_looks, 0);
  ExpectEveryValueLanded(store_);
}

TEST(RegistryStoreFolderTest, FolderComesFromTheEnvironment) {
  {
    // This variable wins over the other two and names the folder itself, with nothing appended to
    // it.
    ScopedEnv registry("QUORVEL_REGISTRY", "/tmp/q-registry");
    EXPECT_EQ(RegistryStore::FromEnvironment().folder(), "/tmp/q-registry");
  }
  // Stays unset for the rest of the test, as otherwise the fallbacks below would not be reached.
  ScopedEnv no_registry("QUORVEL_REGISTRY", std::nullopt);
  {
    // Ends with its block, so the HOME case can follow. The value must be an absolute path, or the
    // store passes over it.
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/q-config");
    EXPECT_EQ(RegistryStore::FromEnvironment().folder(), "/tmp/q-config/quorvel/registry");
  }
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", "/tmp/q-home");
  EXPECT_EQ(RegistryStore::FromEnvironment().folder(), "/tmp/q-home/.config/quorvel/registry");
}

TEST(RootKeyTest, HandlesAreThePredefinedOnes) {
  EXPECT_EQ(RootKeyHandle(RootKey::kClassesRoot), 0x80000000u);
  EXPECT_EQ(RootKeyHandle(RootKey::kCurrentUser), 0x80000001u);
  EXPECT_EQ(RootKeyHandle(RootKey::kLocalMachine), 0x80000002u);
  // Both switches list the roots separately, so the round trip catches a root that was changed in
  // one of them alone.
  for (RootKey root : {RootKey::kClassesRoot, RootKey::kCurrentUser, RootKey::kLocalMachine}) {
    EXPECT_EQ(RootKeyFromHandle(RootKeyHandle(root)), root);
  }
  // The first number past the known handles, and zero, must give no root instead of falling back
  // to the current user.
  EXPECT_EQ(RootKeyFromHandle(0x80000003u), std::nullopt);
  EXPECT_EQ(RootKeyFromHandle(0), std::nullopt);
}

TEST(RegistryValueTest, DataSizeCountsTheTerminatingNul) {
  // Even an empty text takes one byte, and 255 characters take 256. A dword takes 4 whatever its
  // number is.
  EXPECT_EQ(RegistryValue::String("").DataSize(), 1u);
  EXPECT_EQ(RegistryValue::String(std::string(255, 'x')).DataSize(), 256u);
  EXPECT_EQ(RegistryValue::Dword(7).DataSize(), 4u);
}

}  // namespace
}  // namespace quorvel::platform
