#include "platform/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/reg_file.h"

namespace quorvel::platform {
namespace {

std::string_view RootName(RootKey root) {
  switch (root) {
    case RootKey::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case RootKey::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RootKey::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_CURRENT_USER";
}

// Holds an exclusive flock on the lock file `name` (created if needed) for
// its lifetime; closing the descriptor drops the lock.
class WriteLock final {
 public:
  Status Take(const std::string& name) {
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return ErrnoStatus("open " + name, errno);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return ErrnoStatus("lock " + name, errno);
    }
    return Status();
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// Reads the whole file into *content. A missing file sets *missing and is not
// a failure.
Status ReadRootFile(FileSystem& files, const std::filesystem::path& file, std::string* content,
                    bool* missing) {
  Status status = files.ReadWholeFile(file.string(), content);
  *missing = status.number() == kFileNotFound;
  return *missing ? Status() : status;
}

Status ProblemStatus(const std::filesystem::path& file, const RegFile& parsed,
                     std::string_view what) {
  const RegFileProblem& first = parsed.problems.front();
  std::string description = std::string(what) + " " + file.string() + ": line " +
                            std::to_string(first.line) + ": " + first.reason;
  if (parsed.problems.size() > 1) {
    description += " (and " + std::to_string(parsed.problems.size() - 1) + " more)";
  }
  description += "; the file was left as it is";
  return Status::Failure(kRegistryCorrupt, std::move(description));
}

// Parses the file of `root` for a read. A damaged file is read as far as it
// can be; only a file that exists and cannot be read fails.
Status LoadForRead(FileSystem& files, const std::filesystem::path& file, RootKey root,
                   RegFile* parsed) {
  std::string content;
  bool missing = false;
  Status status = ReadRootFile(files, file, &content, &missing);
  if (!status.ok()) return status;
  *parsed = ParseRegFile(content, RootName(root));
  return Status();
}

// Runs `change` on the file of `root` under the store's write protocol:
//   1. take an exclusive flock on "<file>.lock" (writers queue up here);
//   2. read and parse the current file, and stop if any line was not
//      understood: rewriting would drop it;
//   3. apply `change` and write the whole text atomically (through
//      "<file>.tmp", FileSystem::WriteFileAtomically): a reader without the
//      lock sees the old file or the new one, with the old file's mode.
//      A text that is the file's own already is not written again: a
//      program that saves all its settings at the end of a run pays for a
//      synced rewrite only where a value changed.
// Any failure leaves the file as it was. The temporary name is fixed: only
// the lock holder uses it.
template <typename Change>
Status Rewrite(FileSystem& files, const std::filesystem::path& folder,
               const std::filesystem::path& file, RootKey root, Change change) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return ErrnoStatus("create folder " + folder.string(), error.value());
  }

  WriteLock lock;
  if (Status locked = lock.Take(file.string() + ".lock"); !locked.ok()) return locked;

  std::string content;
  bool missing = false;
  Status status = ReadRootFile(files, file, &content, &missing);
  if (!status.ok()) return status;
  RegFile parsed = ParseRegFile(content, RootName(root));
  if (!parsed.problems.empty()) return ProblemStatus(file, parsed, "rewrite");

  status = change(&parsed);
  if (!status.ok()) return status;
  std::string changed = FormatRegFile(parsed, RootName(root));
  if (!missing && changed == content) return Status();
  return files.WriteFileAtomically(file.string(), changed);
}

Status NormalizedKey(std::string_view key, std::string* path) {
  std::optional<std::string> normal = NormalizeKeyPath(key);
  if (!normal) {
    return Status::Failure(kRegistryInvalidParameter,
                           "bad registry key name \"" + std::string(key) + "\"");
  }
  *path = std::move(*normal);
  return Status();
}

Status MissingKey(RootKey root, std::string_view key) {
  return Status::Failure(kRegistryKeyNotFound, "open key " + std::string(RootName(root)) + "\\" +
                                                 std::string(key) + ": no such key");
}

// Loads `file` for a read that needs `key` to exist: its normal path, or the
// missing-key failure where the name is malformed or the key absent.
Status LoadExistingKey(FileSystem& files, const std::filesystem::path& file, RootKey root,
                       std::string_view key, RegFile* parsed, std::string* path) {
  const std::optional<std::string> normal = NormalizeKeyPath(key);
  Status status = LoadForRead(files, file, root, parsed);
  if (!status.ok()) return status;
  if (!normal || !parsed->HasKey(*normal)) return MissingKey(root, key);
  *path = *normal;
  return Status();
}

std::filesystem::path FolderFromEnvironment() {
  if (const char* folder = std::getenv("QUORVEL_REGISTRY"); folder != nullptr && *folder != '\0') {
    return folder;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "quorvel" / "registry";
  }
  std::filesystem::path home;
  if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
    home = value;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
    home = entry->pw_dir;
  } else {
    home = ".";
  }
  return home / ".config" / "quorvel" / "registry";
}

}  // namespace

std::uint32_t RootKeyHandle(RootKey root) {
  switch (root) {
    case RootKey::kClassesRoot:
      return 0x80000000u;
    case RootKey::kCurrentUser:
      return 0x80000001u;
    case RootKey::kLocalMachine:
      return 0x80000002u;
  }
  return 0x80000001u;
}

std::optional<RootKey> RootKeyFromHandle(std::uint32_t handle) {
  switch (handle) {
    case 0x80000000u:
      return RootKey::kClassesRoot;
    case 0x80000001u:
      return RootKey::kCurrentUser;
    case 0x80000002u:
      return RootKey::kLocalMachine;
    default:
      return std::nullopt;
  }
}

RegistryValue RegistryValue::String(std::string text) {
  RegistryValue value;
  value.type = RegistryType::kString;
  value.text = std::move(text);
  return value;
}

RegistryValue RegistryValue::Dword(std::uint32_t number) {
  RegistryValue value;
  value.type = RegistryType::kDword;
  value.dword = number;
  return value;
}

std::size_t RegistryValue::DataSize() const {
  return type == RegistryType::kDword ? 4 : text.size() + 1;
}

RegistryStore RegistryStore::FromEnvironment() { return RegistryStore(FolderFromEnvironment()); }

RegistryStore::RegistryStore(std::filesystem::path folder, FileSystem& files)
    : folder_(std::move(folder)), files_(&files) {}

std::filesystem::path RegistryStore::FileFor(RootKey root) const {
  return folder_ / (std::string(RootName(root)) + ".reg");
}

Status RegistryStore::Read(RootKey root, std::string_view key, std::string_view name,
                           std::optional<RegistryValue>* value) const {
  RegFileKey section;
  Status status = ReadKey(root, key, &section);
  if (!status.ok()) return status;
  const RegistryValue* found = FindValue(section, name);
  *value = found ? std::optional<RegistryValue>(*found) : std::nullopt;
  return Status();
}

Status RegistryStore::ReadKey(RootKey root, std::string_view key, RegFileKey* values) const {
  const std::optional<std::string> path = NormalizeKeyPath(key);
  RegFile parsed;
  Status status = LoadForRead(*files_, FileFor(root), root, &parsed);
  if (!status.ok()) return status;
  const RegFileKey* section = path ? parsed.FindKey(*path) : nullptr;
  *values = section ? *section : RegFileKey{};
  return Status();
}

Status RegistryStore::KeyExists(RootKey root, std::string_view key, bool* exists) const {
  const std::optional<std::string> path = NormalizeKeyPath(key);
  RegFile parsed;
  Status status = LoadForRead(*files_, FileFor(root), root, &parsed);
  if (!status.ok()) return status;
  *exists = path && parsed.HasKey(*path);
  return Status();
}

Status RegistryStore::ValueNames(RootKey root, std::string_view key,
                                 std::vector<std::string>* names) const {
  RegFile parsed;
  std::string path;
  Status status = LoadExistingKey(*files_, FileFor(root), root, key, &parsed, &path);
  if (!status.ok()) return status;
  names->clear();
  if (const RegFileKey* section = parsed.FindKey(path)) {
    for (const RegFileEntry& entry : section->entries) {
      if (!entry.is_comment) names->push_back(entry.name);
    }
  }
  return Status();
}

Status RegistryStore::SubKeyNames(RootKey root, std::string_view key,
                                  std::vector<std::string>* names) const {
  RegFile parsed;
  std::string path;
  Status status = LoadExistingKey(*files_, FileFor(root), root, key, &parsed, &path);
  if (!status.ok()) return status;
  *names = parsed.SubKeyNames(path);
  return Status();
}

Status RegistryStore::CreateKey(RootKey root, std::string_view key) {
  std::string path;
  Status status = NormalizedKey(key, &path);
  if (!status.ok()) return status;
  return Rewrite(*files_, folder_, FileFor(root), root, [&path](RegFile* file) {
    file->CreateKey(path);
    return Status();
  });
}

Status RegistryStore::Write(RootKey root, std::string_view key, std::string_view name,
                            const RegistryValue& value) {
  std::string path;
  Status status = NormalizedKey(key, &path);
  if (!status.ok()) return status;
  if (!IsWritableValueName(name)) {
    return Status::Failure(kRegistryInvalidParameter,
                           "bad registry value name \"" + std::string(name) + "\"");
  }
  return Rewrite(*files_, folder_, FileFor(root), root, [&](RegFile* file) {
    SetValue(file->CreateKey(path), name, value);
    return Status();
  });
}

}  // namespace quorvel::platform
