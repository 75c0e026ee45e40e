#include "platform/pg/server_address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure_numbers.h"

namespace quorvel::platform::pg {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct AddressCase {
  const char* address;
  long number;  // 0: accepted
};

constexpr AddressCase kAddressCases[] = {
    {"postgresql:///quorvel", 0},
    {"postgres://indexer@db.example/quorvel", 0},
    {"postgresql://web@db1:5432,db2:5433/quorvel?target_session_attrs=read-only", 0},
    {"service=quorvel", 0},
    {"host=/run/postgresql dbname=quorvel user=web", 0},
    {"postgresql:///quorvel?passfile=/etc/quorvel/pgpass", 0},
    // A password in the user part, as a parameter, or as a keyword.
    {"postgresql://indexer:S3cret-pw@db.example/quorvel", kPasswordInAddress},
    {"postgres://indexer:S3cret-pw@db1,db2/quorvel", kPasswordInAddress},
    {"postgresql:///quorvel?user=web&password=S3cret-pw", kPasswordInAddress},
    {"host=db dbname=quorvel password=S3cret-pw", kPasswordInAddress},
    {"host=db dbname=quorvel password='S3cret-pw'", kPasswordInAddress},
    // Not an address libpq reads.
    {"postgresql://db:5432:S3cret-pw/x?=", kServerAddressInvalid},
    {"host=db dbname='S3cret-pw", kServerAddressInvalid},
};

TEST(CheckServerAddressTest, RefusesPasswordsAndSaysWhereTheyBelong) {
  for (const AddressCase& c : kAddressCases) {
    const Status status = CheckServerAddress("open index", c.address);
    EXPECT_EQ(status.number(), c.number) << c.address << ": " << status.ToString();
    EXPECT_THAT(status.description(), Not(HasSubstr("S3cret"))) << c.address;
    if (c.number == kPasswordInAddress) {
      EXPECT_THAT(status.description(), HasSubstr("password file")) << c.address;
      EXPECT_THAT(status.description(), HasSubstr("service file")) << c.address;
      EXPECT_THAT(status.description(), HasSubstr("open index")) << c.address;
    }
  }
}

TEST(IsServerAddressTest, TellsServersFromFolders) {
  const struct {
    const char* option;
    bool server;
  } cases[] = {
      {"postgresql:///quorvel", true},
      {"POSTGRES://db/quorvel", true},
      {"  postgresql://web@db1,db2/quorvel?target_session_attrs=read-only", true},
      {"service=quorvel", true},
      {"host=/run/postgresql dbname=quorvel", true},
      {"dbname = quorvel", true},
      {"", false},
      {"/srv/quorvel/index", false},
      {"/srv/a=b/index", false},
      {"index", false},
      {"C:=x", false},
      {"colour=blue", false},
      {"postgresql:/quorvel", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsServerAddress(c.option), c.server) << c.option;
}

}  // namespace
}  // namespace quorvel::platform::pg
