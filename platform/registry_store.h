// Stand-in for the system registry, kept in text files: one file per root
// key, in the registry export format REGEDIT4, in the folder named by
// QUORVEL_REGISTRY (else $XDG_CONFIG_HOME/quorvel/registry, else
// ~/.config/quorvel/registry): HKEY_CURRENT_USER.reg, HKEY_LOCAL_MACHINE.reg,
// HKEY_CLASSES_ROOT.reg. A missing file is an empty root key.
//
// Key and value names compare without regard to case. A write takes a lock
// file beside the data file (flock), reads the file, changes it, writes the
// whole file to a temporary file and renames it into place, so a reader in
// another process sees the old file or the new one, never a mix. A read takes
// no lock and needs only read access. A RegistryStore holds no open files;
// making one per call is cheap.
#ifndef QUORVEL_PLATFORM_REGISTRY_STORE_H_
#define QUORVEL_PLATFORM_REGISTRY_STORE_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel::platform {

enum class RootKey { kCurrentUser, kLocalMachine, kClassesRoot };

// The predefined handle values of the root keys (HKEY_CURRENT_USER is
// 0x80000001); RootKeyFromHandle gives std::nullopt for any other number.
std::uint32_t RootKeyHandle(RootKey root);
std::optional<RootKey> RootKeyFromHandle(std::uint32_t handle);

enum class RegistryType : std::uint32_t {
  kString = 1,        // REG_SZ:        "name"="text"
  kExpandString = 2,  // REG_EXPAND_SZ: "name"=hex(2):..
  kDword = 4,         // REG_DWORD:     "name"=dword:0000000a
};

struct RegistryValue {
  RegistryType type = RegistryType::kString;
  std::string text;         // kString, kExpandString: the characters, no NUL
  std::uint32_t dword = 0;  // kDword

  static RegistryValue String(std::string text);
  static RegistryValue Dword(std::uint32_t value);
  // The number of bytes the value's data takes in the registry: for text the
  // characters plus the terminating NUL, for a dword 4.
  std::size_t DataSize() const;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

struct RegFileKey;

class RegistryStore final {
 public:
  // Returns a store on the folder the environment names (see above).
  static RegistryStore FromEnvironment();

  // A store on `folder` whose files are read and written through `files`.
  explicit RegistryStore(std::filesystem::path folder,
                         FileSystem& files = FileSystem::Default());

  const std::filesystem::path& folder() const { return folder_; }

  // Stores in *value the value `name` of `key` (sub-keys joined by "\",
  // without the root), or std::nullopt if the key or the value does not
  // exist; an empty `name` is the key's default value ("@").
  // A missing root-key file reads as an empty root key, not as a failure.
  // A damaged file never fails a read: what can still be parsed is read.
  // Fails only when the file exists but cannot be read; *value is then left
  // unchanged.
  Status Read(RootKey root, std::string_view key, std::string_view name,
              std::optional<RegistryValue>* value) const;
  // Every value of `key` from one read of the file, for a caller that needs
  // several of them (Read loads the file each time): *values holds the key
  // as the file has it, or no entries when the key does not exist
  // (platform/reg_file.h's FindValue finds a value in it as Read does).
  // Fails as Read does, leaving *values unchanged.
  Status ReadKey(RootKey root, std::string_view key, RegFileKey* values) const;

  // True in *exists when `key` exists (also when it holds no values).
  Status KeyExists(RootKey root, std::string_view key, bool* exists) const;

  // The names of the values of `key` in file order ("" for the default
  // value), and of its direct sub-keys. A missing key fails with a status
  // whose number is kRegistryKeyNotFound (the registry's "file not found").
  Status ValueNames(RootKey root, std::string_view key, std::vector<std::string>* names) const;
  Status SubKeyNames(RootKey root, std::string_view key, std::vector<std::string>* names) const;

  // Creates `key` and every missing key on its path (no value is set).
  Status CreateKey(RootKey root, std::string_view key);

  // Sets `name` of `key`, creating the key and its path if needed. On failure
  // the file on disk is exactly as it was. A file with lines that cannot be
  // parsed is not rewritten (that would drop them): the write fails and says so.
  Status Write(RootKey root, std::string_view key, std::string_view name,
               const RegistryValue& value);

  // The file that holds `root`.
  std::filesystem::path FileFor(RootKey root) const;

 private:
  std::filesystem::path folder_;
  FileSystem* files_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_REGISTRY_STORE_H_
