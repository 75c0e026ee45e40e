/*
 * Table-driven tests of the start-up decisions: what a command line asks for, which texts answer
 * it, and whether a database folder is an installed program's own folder. Each table row is fed to
 * one function, and the row's input is printed when an expectation fails, so a broken case can be
 * told from its neighbours. The last test also consults the machine's real file system, so part of
 * it runs only where /bin and /usr/bin are one folder.
 */
#include "indexer/core/program_start.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/faulty_file_system.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

struct CommandLineCase {
  std::vector<const char*> arguments;  // after the program's name
  CommandLineAction action;
};

// The rows fix two rules of matching. The earlier of two known options wins, so "--version" before
// "--help" gives kVersion, and an option must match as a whole, so "--helpme" is left to kRun.
TEST(ProgramStartTest, HelpAndVersionAreAnsweredAndEverythingElseIsQts) {
  const CommandLineCase cases[] = {
      {{}, CommandLineAction::kRun},
      {{"-platform", "offscreen"}, CommandLineAction::kRun},
      {{"--help"}, CommandLineAction::kUsage},
      {{"-h"}, CommandLineAction::kUsage},
      {{"--version"}, CommandLineAction::kVersion},
      {{"-platform", "offscreen", "--version"}, CommandLineAction::kVersion},
      {{"--version", "--help"}, CommandLineAction::kVersion},
      {{"--helpme"}, CommandLineAction::kRun},
  };
  for (const CommandLineCase& c : cases) {
    // The program's name takes index 0, as in main, so an empty row still passes an argument count
    // of 1.
    std::vector<const char*> argv = {"Quorvel"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(ReadCommandLine(static_cast<int>(argv.size()), argv.data()), c.action)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(ProgramStartTest, TextsNameTheProgramItsVersionAndItsExitStatus) {
  EXPECT_EQ(VersionText("Quorvel", 1, 0, 11), "Quorvel 1.0.11\n");
  const std::string usage = UsageText("Quorvel");
  EXPECT_THAT(usage, ::testing::StartsWith("Usage: Quorvel "));
  EXPECT_THAT(usage, HasSubstr("QUORVEL_REGISTRY"));
  EXPECT_THAT(usage, HasSubstr("Exit status: 0"));
}

struct FolderCase {
  const char* database;
  const char* program;
  bool refused;
};

// The spelling of a folder must not matter: a missing final slash or a "/./" still names the same
// folder, while a subfolder such as /usr/bin/index/ is a different one.
TEST(ProgramStartTest, AnInstalledProgramsOwnFolderIsRefusedAsTheDatabaseFolder) {
  const FolderCase cases[] = {
      {"/usr/bin/", "/usr/bin/", true},
      {"/usr/bin", "/usr/bin/", true},
      {"/usr/local/bin/./", "/usr/local/bin/", true},
      {"/usr/bin/index/", "/usr/bin/", false},
      {"/srv/quorvel/index/", "/usr/bin/", false},
      // Not installed: a program kept in a folder of its own may keep its
      // index beside it.
      {"/opt/quorvel/", "/opt/quorvel/", false},
      {"/home/site/quorvel/", "/home/site/quorvel/", false},
      // A database server's address names no folder.
      {"host=/usr/bin/", "/usr/bin/", false},
      {"service=quorvel", "/usr/bin/", false},
  };
  for (const FolderCase& c : cases) {
    EXPECT_EQ(IsInstalledProgramFolder(c.database, c.program), c.refused)
        << c.database << " for " << c.program;
  }
  // Where /bin is /usr/bin, the one is the other.
  std::error_code error;
  if (std::filesystem::equivalent("/bin", "/usr/bin", error)) {
    EXPECT_TRUE(IsInstalledProgramFolder("/bin/", "/usr/bin/"));
    // Folders that cannot be compared are not taken for one.
    quorvel::testing::FaultyFileSystem faulty;
    // With measuring made to fail, the pair that was just refused must be accepted, which shows
    // that this refusal rests on comparing the folders on disk and not on their names.
    faulty.FailMeasuresFrom(1);
    EXPECT_FALSE(IsInstalledProgramFolder("/bin/", "/usr/bin/", faulty));
  }
  EXPECT_THAT(InstalledProgramFolderText("/usr/bin/"), HasSubstr("/usr/bin/"));
}

}  // namespace
}  // namespace quorvel
