/*
 * Checks the system information text and the parsers behind it. Most tests pass tables or short
 * strings through pure functions, so their results do not depend on the machine. SampleFacts and
 * SampleProgram supply one full set of figures, which the formatting tests use as it is or change
 * in a few fields. The last test alone reads the real machine, so it checks how the memory figures
 * relate and not their exact values.
 */
#include "platform/system_info.h"

#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::uint64_t kKilobyte = 1024;

struct KilobyteCase {
  std::uint64_t bytes;
  const char* text;
};

// The cases sit on both sides of two steps: 1023 and 1024 bytes around the first whole kilobyte,
// 999 and 1000 kilobytes around the first separator.
constexpr KilobyteCase kKilobyteCases[] = {
    // Whole kilobytes: the remainder is dropped.
    {0, "0K"},
    {1023, "0K"},
    {1024, "1K"},
    {999 * kKilobyte + 1023, "999K"},
    // "." between groups of three digits counted from the right.
    {1000 * kKilobyte, "1.000K"},
    {65012 * kKilobyte, "65.012K"},
    {3ull * 1024 * 1024 * 1024, "3.145.728K"},
    {999999999 * kKilobyte, "999.999.999K"},
    // Beyond the nine digits of the pattern the grouping goes on.
    {1000000000 * kKilobyte, "1.000.000.000K"},
};

TEST(FormatKilobytesTest, FollowsTheNumberPattern) {
  for (const KilobyteCase& c : kKilobyteCases) {
    EXPECT_EQ(FormatKilobytes(c.bytes), c.text) << c.bytes << " bytes";
  }
}

// One row for PlatformName. own_name is passed as system_name and affects the result only with
// kPlatformNamedBySystem; the row with -1 and "Linux" checks that it is ignored otherwise.
struct NameCase {
  int number;
  const char* own_name;
  const char* name;
};

TEST(PlatformNameTest, NamesTheThreePlatformsWithTheirBlank) {
  const NameCase cases[] = {
      {0, "", "Windows 32s "},
      {1, "", "Windows 95 "},
      {2, "", "Windows NT "},
      // Any other number of the version record names nothing.
      {3, "", ""},
      {-1, "Linux", ""},
      // A system that names itself keeps the trailing blank.
      {kPlatformNamedBySystem, "Linux", "Linux "},
      {kPlatformNamedBySystem, "", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(PlatformName(c.number, c.own_name), c.name) << "platform " << c.number;
  }
}

// ProcessorTypeOfMachine can return numbers that ProcessorName has no name for, so a recognised
// machine may still be shown as "(unknown)".
TEST(ProcessorNameTest, NamesTheListedTypesAndNoOther) {
  const struct {
    int number;
    const char* name;
  } cases[] = {
      {386, "Intel 386"},
      {486, "Intel 486"},
      {586, "Intel Pentium"},
      {4000, "MIPS R4000"},
      {21064, "DEC Alpha 21064"},
      // Outside the list, this machine's own types included: "(unknown)",
      // never the model name the system reports.
      {kProcessorAmd64, "(unknown)"},
      {kProcessorArm64, "(unknown)"},
      {0, "(unknown)"},
      {12345, "(unknown)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessorName(c.number), c.name) << "type " << c.number;
  }
}

// Fixed figures, so that the expected text can be written out in full. Platform and processor are
// both named ones; tests of the fallbacks overwrite them.
SystemFacts SampleFacts() {
  SystemFacts facts;
  facts.windows_directory = "/";
  facts.system_directory = "/usr/lib";
  facts.temp_directory = "/tmp";
  facts.has_version = true;
  facts.platform_id = kPlatformWindowsNt;
  facts.major_version = 4;
  facts.minor_version = 0;
  facts.build_number = 1381;
  facts.processor_type = 586;
  facts.total_physical = 65012 * kKilobyte;
  // The 10 spare bytes must vanish in the division by 1024, leaving "1.500K".
  facts.available_physical = 1500 * kKilobyte + 10;
  facts.total_virtual = 2097024 * kKilobyte;
  facts.available_virtual = 12 * kKilobyte;
  return facts;
}

ProgramFacts SampleProgram() {
  ProgramFacts program;
  program.file_name = "Quorvel";
  program.folder = "/opt/quorvel";
  program.database_file = "/srv/index/Quorvel.mdb";
  program.major = 1;
  program.minor = 0;
  program.revision = 11;
  // FormatSystemInfo does not print the title, so it is absent from the expected text.
  program.title = "Quorvel";
  program.company = "TORVAK";
  program.legal = "Copyright (C) TORVAK";
  return program;
}

TEST(FormatSystemInfoTest, WritesEveryLineWithItsLabelAndCrLf) {
  const std::optional<std::string> text = FormatSystemInfo(SampleFacts(), SampleProgram());
  ASSERT_TRUE(text.has_value());
  // Comparing the whole text makes a change of label, order, blank line or line end fail here. The
  // first windows-versie line ends in the blank that PlatformName appends.
  EXPECT_EQ(*text,
            "Systeem informatie\r\n"
            "\r\n"
            "windowsdirectory: /\r\n"
            "windows-systemdirectory: /usr/lib\r\n"
            "tempory-directory: /tmp\r\n"
            "windows-versie: Windows NT \r\n"
            "windows-versie: 4.0 (Build 1381)\r\n"
            "processor: Intel Pentium\r\n"
            "totaal geheugen: 65.012K\r\n"
            "beschikbaar geheugen: 1.500K\r\n"
            "virtueel geheugen: 2.097.024K\r\n"
            "virtueel geheugen beschikbaar: 12K\r\n"
            "\r\n"
            "applicatie: Quorvel\r\n"
            "lokatie: /opt/quorvel\r\n"
            "database: /srv/index/Quorvel.mdb\r\n"
            "versie: 1.0 (11)\r\n"
            "TORVAK\r\n"
            "Copyright (C) TORVAK\r\n");
}

TEST(FormatSystemInfoTest, EmptyFiguresKeepTheirLabels) {
  SystemFacts facts = SampleFacts();
  facts.temp_directory.clear();
  // Neither 3 nor the processor type 1 is a listed number, so both lookups take their default: an
  // empty platform name and "(unknown)".
  facts.platform_id = 3;
  facts.processor_type = 1;
  const std::string text = FormatSystemInfo(facts, SampleProgram()).value();
  // The leading CR LF ties the match to the start of a line, and the closing one shows that
  // nothing follows the label.
  EXPECT_THAT(text, HasSubstr("\r\ntempory-directory: \r\n"));
  EXPECT_THAT(text, HasSubstr("\r\nwindows-versie: \r\nwindows-versie: 4.0 (Build 1381)\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\nprocessor: (unknown)\r\n"));
}

TEST(FormatSystemInfoTest, NoVersionRecordGivesNoText) {
  SystemFacts facts = SampleFacts();
  // The other figures stay filled in, which shows that this flag alone suppresses the text.
  facts.has_version = false;
  EXPECT_FALSE(FormatSystemInfo(facts, SampleProgram()).has_value());
}

TEST(ParseMeminfoTest, TakesTheFourFiguresInBytes) {
  SystemFacts facts;
  // MemFree differs from MemAvailable and comes before it, so taking the wrong one would show in
  // both available figures.
  ParseMeminfo(
      "MemTotal:       24680656 kB\n"
      "MemFree:        23978336 kB\n"
      "MemAvailable:   24280156 kB\n"
      "SwapTotal:         1000 kB\n"
      "SwapFree:           400 kB\n",
      &facts);
  EXPECT_EQ(facts.total_physical, 24680656 * kKilobyte);
  EXPECT_EQ(facts.available_physical, 24280156 * kKilobyte);
  EXPECT_EQ(facts.total_virtual, (24680656 + 1000) * kKilobyte);
  EXPECT_EQ(facts.available_virtual, (24280156 + 400) * kKilobyte);
}

TEST(ParseMeminfoTest, OldKernelsWithoutMemAvailableReportFreeMemory) {
  SystemFacts facts;
  // There are no swap lines either; swap then counts as 0 and total virtual memory equals the
  // physical 2048 kB.
  ParseMeminfo("MemTotal: 2048 kB\nMemFree: 512 kB\n", &facts);
  EXPECT_EQ(facts.available_physical, 512 * kKilobyte);
  EXPECT_EQ(facts.total_virtual, 2048 * kKilobyte);
}

TEST(ParseKernelReleaseTest, ReadsMajorMinorAndPatch) {
  struct Case {
    const char* release;
    unsigned major, minor, build;
  };
  const Case cases[] = {
      {"6.1.0-13-amd64", 6, 1, 0},
      {"6.18.44-fc-v4990", 6, 18, 44},
      {"5.10", 5, 10, 0},
      {"", 0, 0, 0},
      {"weird", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from 9 shows that the parser writes the zeros itself; starting from 0 would hide an
    // output it left untouched.
    unsigned major = 9, minor = 9, build = 9;
    ParseKernelRelease(c.release, &major, &minor, &build);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
    EXPECT_EQ(build, c.build) << c.release;
  }
}

TEST(ProcessorTypeOfMachineTest, MapsMachineNamesToTypeNumbers) {
  EXPECT_EQ(ProcessorTypeOfMachine("i686"), 586);
  EXPECT_EQ(ProcessorTypeOfMachine("i386"), 386);
  EXPECT_EQ(ProcessorTypeOfMachine("x86_64"), kProcessorAmd64);
  EXPECT_EQ(ProcessorTypeOfMachine("riscv64"), 0);
}

TEST(ReadSystemFactsTest, ThisMachineGivesATextWithItsMemory) {
  const SystemFacts facts = ReadSystemFacts();
  // This must stop the test: without a version record FormatSystemInfo returns nullopt, and
  // value() below would throw.
  ASSERT_TRUE(facts.has_version);
  EXPECT_GT(facts.total_physical, 0u);
  EXPECT_LE(facts.available_physical, facts.total_physical);
  const std::string text = FormatSystemInfo(facts, ProgramFacts()).value();
  EXPECT_THAT(text, StartsWith("Systeem informatie\r\n\r\nwindowsdirectory: /\r\n"));
  // The expected figure is formatted from the same facts, since the amount of memory differs
  // between machines.
  EXPECT_THAT(text, HasSubstr("totaal geheugen: " + FormatKilobytes(facts.total_physical)));
}

}  // namespace
}  // namespace quorvel::platform
