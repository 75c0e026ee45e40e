/*
 * Runs the loader against the machine's own dynamic loader, so it needs an installed libpq, and
 * the failure texts it expects include the system's wording.
 */
#include "platform/pg/libpq_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/failure_numbers.h"

namespace quorvel::platform::pg {
namespace {

using ::testing::HasSubstr;

TEST(LoadLibpqTest, LoadsTheInstalledLibraryAndEveryFunction) {
  const Status loaded = LoadLibpq("open");
  EXPECT_TRUE(loaded.ok()) << loaded.ToString();
  // The second call answers from the outcome kept by the first.
  EXPECT_TRUE(LoadLibpq("open").ok());
  // dlopen counts its openings, so the probe's close leaves the copy loaded above in place.
  const Status probed = ProbeLibpq("open", std::string(kLibpqFile).c_str());
  EXPECT_TRUE(probed.ok()) << probed.ToString();
}

TEST(LoadLibpqTest, AMissingLibraryOrFunctionIsAFailureThatSaysWhich) {
  const struct {
    const char* file;
    std::vector<const char*> said;
  } cases[] = {
      {"libquorvel-absent.so.5",
       {"open index store: ", "libquorvel-absent.so.5 could not be loaded",
        "cannot open shared object file"}},
      // A library, but not libpq: the first function looked up is missing.
      {"libm.so.6", {"open index store: ", "libm.so.6 lacks the function PQconnectdb", "undefined symbol"}},
  };
  for (const auto& c : cases) {
    // ProbeLibpq takes the file by name and keeps nothing, so both failures can be met in one
    // process, even after a successful load.
    const Status status = ProbeLibpq("open index store", c.file);
    EXPECT_EQ(status.number(), kServerError) << c.file;
    for (const char* part : c.said) EXPECT_THAT(status.description(), HasSubstr(part)) << c.file;
  }
}

}  // namespace
}  // namespace quorvel::platform::pg
