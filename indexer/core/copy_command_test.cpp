#include "indexer/core/copy_command.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/index_schema.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

Outcome RunCommand(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "Quorvel");
  std::ostringstream out, err;
  const int code =
      RunCopyIndexCommand("Quorvel", static_cast<int>(arguments.size()), arguments.data(), out, err);
  return {code, out.str(), err.str()};
}

TEST(CopyIndexCommandTest, ALineOfAnotherShapeGetsTheUsage) {
  const std::vector<std::vector<const char*>> lines = {
      {"--copy-index"},
      {"--copy-index", "/srv/a/"},
      {"--copy-index", "/srv/a/", "/srv/b/", "/srv/c/"},
      {"--copy-index", "", "/srv/b/"},
  };
  for (const std::vector<const char*>& line : lines) {
    const Outcome outcome = RunCommand(line);
    EXPECT_EQ(outcome.exit_code, 2) << ::testing::PrintToString(line);
    EXPECT_THAT(outcome.err, HasSubstr("Quorvel --copy-index FROM TO"));
    EXPECT_THAT(outcome.out, IsEmpty());
  }
}

TEST(CopyIndexCommandTest, SaysWhatItCopiedOrWhyNotWithTheFailureNumber) {
  testing::TempFolder folder("copy-command");
  std::filesystem::create_directories(folder.path() / "from");
  std::filesystem::create_directories(folder.path() / "to");
  ASSERT_TRUE(CreateIndexDatabase(folder.File("from/Quorvel.mdb")).ok());
  const std::string from = folder.File("from");
  const std::string to = folder.File("to");

  Outcome outcome = RunCommand({"--copy-index", from.c_str(), to.c_str()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_THAT(outcome.out, StartsWith("Copied the index from " + from + "/Quorvel.mdb to " + to +
                                      "/Quorvel.mdb: 0 rows of index"));
  EXPECT_THAT(outcome.err, IsEmpty());

  // The same again: the target exists now.
  outcome = RunCommand({"--copy-index", from.c_str(), to.c_str()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_THAT(outcome.err, StartsWith("Quorvel: could not copy the index: 3204: "));
  EXPECT_THAT(outcome.out, IsEmpty());

  outcome = RunCommand({"--copy-index", "postgresql://site:s3cret@127.0.0.1:1/quorvel", to.c_str()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_THAT(outcome.err, StartsWith("Quorvel: could not copy the index: 3964: "));
  EXPECT_THAT(outcome.err + outcome.out, Not(HasSubstr("s3cret")));
}

}  // namespace
}  // namespace quorvel
