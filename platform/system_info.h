// What the system information window tells about the computer and the
// program, and the text it shows.
//
// The figures come from uname, sysconf, /proc/meminfo and the environment (ReadSystemFacts); the text (FormatSystemInfo) is pure and keeps
// the window's labels and number formats whatever system supplied the figures.
// How this machine's figures stand in for the platform's:
//   windowsdirectory          "/"         the root of the installed system
//   windows-systemdirectory   "/usr/lib"  the system's shared libraries
//   tempory-directory         $temp, else $TEMP, $TMP, $TMPDIR ("" when none is set)
//   platform name             the kernel's name from uname ("Linux ")
//   version (Build n)         the kernel release "6.1.44-..." as 6.1 (Build 44)
//   processor                 the type number from uname's machine (i586/i686
//                             as 586, x86_64 as 8664, ...); a number outside the
//                             named list shows "(unknown)"
//   memory                    MemTotal and MemAvailable of /proc/meminfo;
//                             virtual memory is physical memory plus swap
//                             (MemTotal + SwapTotal, MemAvailable + SwapFree)
#ifndef QUORVEL_PLATFORM_SYSTEM_INFO_H_
#define QUORVEL_PLATFORM_SYSTEM_INFO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorvel::platform {

// Platform numbers of the version record: the three named Windows platforms,
// and one for a system that names itself (SystemFacts::system_name).
inline constexpr int kPlatformWin32s = 0;
inline constexpr int kPlatformWindows95 = 1;
inline constexpr int kPlatformWindowsNt = 2;
inline constexpr int kPlatformNamedBySystem = 100;

// Processor type numbers; the named ones are 386, 486, 586, 4000 and 21064.
inline constexpr int kProcessorIntel386 = 386;
inline constexpr int kProcessorIntel486 = 486;
inline constexpr int kProcessorIntelPentium = 586;
inline constexpr int kProcessorMipsR4000 = 4000;
inline constexpr int kProcessorAlpha21064 = 21064;
inline constexpr int kProcessorAmd64 = 8664;
inline constexpr int kProcessorArm64 = 0xAA64;

// A figure that cannot be read stays 0 or "".
struct SystemFacts {
  std::string windows_directory;
  std::string system_directory;
  std::string temp_directory;

  // False when the system gave no version record (uname failed): the window
  // then shows an error instead of the text.
  bool has_version = false;
  int platform_id = -1;
  std::string system_name;  // uname sysname, used with kPlatformNamedBySystem
  unsigned major_version = 0;
  unsigned minor_version = 0;
  unsigned build_number = 0;

  int processor_type = 0;

  // Bytes.
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
  std::uint64_t total_virtual = 0;
  std::uint64_t available_virtual = 0;
};

// The program's own version information and where it keeps its index.
struct ProgramFacts {
  std::string file_name;      // the executable's name without extension
  std::string folder;         // the executable's folder, without a final "/"
  std::string database_file;  // the index database file
  int major = 0;
  int minor = 0;
  int revision = 0;
  std::string title;
  std::string description;
  std::string company;
  std::string legal;  // the legal-rights line
};

// Reads this machine's figures; the /proc files through `files`. A file that
// cannot be read leaves its figures as the fallbacks give them.
SystemFacts ReadSystemFacts(FileSystem& files = FileSystem::Default());

// The text of the system information window, every line ended by CR LF, or
// std::nullopt when `facts` has no version record.
std::optional<std::string> FormatSystemInfo(const SystemFacts& facts,
                                            const ProgramFacts& program);

// "Windows 32s ", "Windows 95 ", "Windows NT " for 0, 1, 2; the system's own
// name and a blank for kPlatformNamedBySystem; "" for any other number.
std::string PlatformName(int platform_id, std::string_view system_name);

// The named processors by type number; any other number gives "(unknown)".
std::string ProcessorName(int processor_type);

// Whole kilobytes of `bytes`, "." between groups of three digits counted from
// the right, then "K": 66572288 bytes -> "65.012K". Zero is "0K".
std::string FormatKilobytes(std::uint64_t bytes);

// Pure parsers behind ReadSystemFacts, exposed for tests.
//
// Takes MemTotal, MemAvailable (MemFree when missing), SwapTotal and SwapFree
// (kB in the file) into the four memory figures of *facts, in bytes.
void ParseMeminfo(std::string_view meminfo, SystemFacts* facts);
// "6.1.0-13-amd64" -> 6, 1, 0. Missing parts stay 0.
void ParseKernelRelease(std::string_view release, unsigned* major, unsigned* minor,
                        unsigned* build);
// The type number for a uname machine name: "i386" 386, "i486" 486,
// "i586"/"i686" 586, "mips" 4000, "alpha" 21064, "x86_64" 8664,
// "aarch64" 0xAA64, anything else 0.
int ProcessorTypeOfMachine(std::string_view machine);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_SYSTEM_INFO_H_
