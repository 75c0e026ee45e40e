// The program's registry access: the settings store (one string setting at
// a time below the program's key), the browser hand-off and a few registry
// readers, all on the registry store of platform/.
//
// Reads ask only for read access: an account that may only read the key
// still reads its settings. Nothing here raises; unreadable means "".
#ifndef QUORVEL_INDEXER_CLASSREGISTRY_H_
#define QUORVEL_INDEXER_CLASSREGISTRY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

namespace quorvel {

class ClassRegistry {
 public:
  // Uses RegistryStore::FromEnvironment() at each call.
  ClassRegistry() = default;
  // Uses `store` (tests).
  explicit ClassRegistry(platform::RegistryStore store);

  // Path of the program's key below the root key, ending with "\":
  // "Software\TORVAK\" + program name + "\".
  std::string clKeyName;
  // Handle of the root key; the program sets HKEY_CURRENT_USER, 0x80000001.
  std::uint32_t clMainKey = 0x80000001u;

  // The text of value `KName` of key clKeyName + `SName`, or "" when it
  // cannot be read (missing key or value, not REG_SZ, 256 bytes or more).
  std::string LeesInstelling(std::string_view SName, std::string_view KName) const;
  // Creates the key when missing and stores `vInstelling` as REG_SZ value
  // `KName`. Failures leave the store as it was and are not reported.
  void SchrijfInstelling(std::string_view SName, std::string_view KName,
                         std::string_view vInstelling);

  // Opens `URL` (a web address or a full file path) in the registered
  // browser. Returns in every case without raising or showing a message.
  void ConnectW3(const std::string& URL);

  // The default unnamed value is asked for with an empty `value_name`.
  // Reads through a 256-byte buffer: data of 256 bytes or more gives "".
  std::string GetRegistryString(std::uint32_t root_key, std::string_view key_path,
                                std::string_view value_name) const;

 private:
  // 0 on success, else the store's failure number.
  long SetRegistryValue(std::uint32_t root_key, std::string_view key_path,
                        std::string_view value_name, platform::RegistryType type,
                        std::string_view data);
  platform::RegistryStore Store() const;

  bool has_store_ = false;
  platform::RegistryStore store_{std::filesystem::path()};
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CLASSREGISTRY_H_
