/*
 * Answers questions about accounts, file permissions and disk room with one system call or a short
 * chain of them, keeping no state between calls. Failures come back as an empty name, false or an
 * AccessAnswer, and results passed by pointer are written only after the call succeeded.
 */
#include "platform/accounts.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace quorvel::platform {

unsigned EffectiveAccountId() { return static_cast<unsigned>(::geteuid()); }

std::string AccountName(unsigned id) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown id is no error for getpwuid_r: it returns 0 and leaves `found` null, so both are
  // checked. The name lies in `buffer` and is copied into the returned string before that goes.
  if (::getpwuid_r(static_cast<uid_t>(id), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "";
}

unsigned RealAccountId() { return static_cast<unsigned>(::getuid()); }

std::string LoggedOnUserName() {
  char login[256] = {};
  if (::getlogin_r(login, sizeof login) == 0 && login[0] != '\0') return login;
  return AccountName(RealAccountId());
}

bool ReadOwnership(const std::string& path, FileOwnership* ownership) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  ownership->owner_id = static_cast<unsigned>(info.st_uid);
  // Drops the file type bits: 0100640 for a regular file becomes 0640.
  ownership->mode = static_cast<unsigned>(info.st_mode & 07777);
  return true;
}

AccessAnswer AccountMay(const std::string& path, Access access) {
  const int mode = access == Access::kRead ? R_OK : access == Access::kWrite ? W_OK : X_OK;
  // Without AT_EACCESS the real account would be tested instead of the effective one.
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return AccessAnswer::kAllowed;
  switch (errno) {
    case EACCES:
      return AccessAnswer::kPermissionDenied;
    case EROFS:
      return AccessAnswer::kReadOnlyFileSystem;
    default:
      return AccessAnswer::kOtherFailure;
  }
}

bool FreeBytes(const std::string& path, std::uint64_t* bytes) {
  struct statvfs disk {};
  if (::statvfs(path.c_str(), &disk) != 0) return false;
  *bytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  return true;
}

}  // namespace quorvel::platform
