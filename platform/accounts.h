// The machine's accounts and what they may do with a file, for the messages
// that tell an administrator why a file cannot be read or written: who owns
// it, its mode, and whether the program's account may use it. Nothing here
// changes a file; links are followed, as opening the file would.
#ifndef QUORVEL_PLATFORM_ACCOUNTS_H_
#define QUORVEL_PLATFORM_ACCOUNTS_H_

#include <cstdint>
#include <string>

namespace quorvel::platform {

// The account the program acts as (its effective id).
unsigned EffectiveAccountId();

// The name of account `id`; "" when the machine names no such account.
std::string AccountName(unsigned id);

// The account the program was started by (its real id).
unsigned RealAccountId();

// The name of the user logged on: the login name of the session the program
// runs in, else the name of the real account; "" when neither is known.
std::string LoggedOnUserName();

struct FileOwnership {
  unsigned owner_id = 0;
  unsigned mode = 0;  // the permission bits, 07777 at most
};

// Stores the owner and mode of `path` in *ownership; false (and *ownership
// unchanged) when the program cannot see the file.
bool ReadOwnership(const std::string& path, FileOwnership* ownership);

enum class Access { kRead, kWrite, kEnter };
enum class AccessAnswer { kAllowed, kPermissionDenied, kReadOnlyFileSystem, kOtherFailure };

// Whether the program's effective account may read, write or enter (pass
// through, for a folder) `path`, as the system judges it now.
AccessAnswer AccountMay(const std::string& path, Access access);

// Stores the bytes an unprivileged account may still write on the disk
// that holds `path` in *bytes; false when the disk cannot be asked.
bool FreeBytes(const std::string& path, std::uint64_t* bytes);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_ACCOUNTS_H_
