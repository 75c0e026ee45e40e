#include "platform/store_factory.h"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

struct NameCase {
  const char* database_option;
  const char* name;
};

TEST(IndexStoreNameTest, AFolderNamesTheIndexFileInIt) {
  const NameCase cases[] = {
      {"/srv/quorvel/db/", "/srv/quorvel/db/Quorvel.mdb"},
      // As written: an option without its closing / still makes one name.
      {"/srv/quorvel/db", "/srv/quorvel/dbQuorvel.mdb"},
      // Empty: the file in the current folder.
      {"", "Quorvel.mdb"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(IndexStoreName(c.database_option), c.name) << '"' << c.database_option << '"';
  }
}

}  // namespace
}  // namespace quorvel::platform
