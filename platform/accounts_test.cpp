/*
 * Checks the account functions against the running system: a file the test creates itself, and the
 * account and session it happens to run under. Expected values therefore come from the same system
 * calls wherever they differ between machines.
 */
#include "platform/accounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.h"

namespace quorvel::platform {
namespace {

TEST(AccountsTest, OwnershipAndAccessOfAFileAreAsTheSystemHasThem) {
  testing::TempFolder folder("accounts");
  folder.Write("page.htm", "text");
  const std::string file = folder.File("page.htm");
  // Sets the mode outright, since that of a new file depends on the umask. The owner's 6 in 0640
  // is what allows the write expected below.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  FileOwnership ownership;
  ASSERT_TRUE(ReadOwnership(file, &ownership));
  EXPECT_EQ(ownership.owner_id, static_cast<unsigned>(::geteuid()));
  EXPECT_EQ(ownership.mode, 0640u);
  EXPECT_EQ(AccountMay(file, Access::kWrite), AccessAnswer::kAllowed);
  EXPECT_EQ(AccountMay(folder.path().string(), Access::kEnter), AccessAnswer::kAllowed);

  // What cannot be seen is said so, and leaves the result as it was.
  FileOwnership untouched{7, 0123};
  EXPECT_FALSE(ReadOwnership(folder.File("missing.htm"), &untouched));
  EXPECT_EQ(untouched.owner_id, 7u);
  EXPECT_EQ(untouched.mode, 0123u);
  // A missing file gives ENOENT, which is neither a refusal nor a read-only disk.
  EXPECT_EQ(AccountMay(folder.File("missing.htm"), Access::kRead), AccessAnswer::kOtherFailure);

  std::uint64_t room = 0;
  EXPECT_TRUE(FreeBytes(folder.path().string(), &room));
  EXPECT_FALSE(FreeBytes(folder.File("missing/folder"), &room));
}

TEST(AccountsTest, NamesTheAccountsTheMachineKnows) {
  EXPECT_EQ(AccountName(0), "root");
  // Fits a 32-bit id but is taken to belong to no account on the machine.
  EXPECT_EQ(AccountName(4000000000u), "");
  EXPECT_EQ(RealAccountId(), static_cast<unsigned>(::getuid()));
  // Without a session (CI, cron) the name is the real account's.
  const std::string user = LoggedOnUserName();
  EXPECT_FALSE(user.empty());
  char login[256] = {};
  // The same test that LoggedOnUserName makes, so the expected name follows the branch it took.
  if (::getlogin_r(login, sizeof login) != 0 || login[0] == '\0') {
    EXPECT_EQ(user, AccountName(RealAccountId()));
  } else {
    EXPECT_EQ(user, login);
  }
}

}  // namespace
}  // namespace quorvel::platform
