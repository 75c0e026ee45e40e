/*
 * Gathers figures about the machine and turns them, with the program's own, into the text of an
 * information window. ReadSystemFacts fills a SystemFacts from the environment, uname and
 * /proc/meminfo, with sysconf as the fallback for memory; FormatSystemInfo renders such a record
 * without asking the system anything. The parsers between them take plain text, and no state is
 * kept between calls.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "platform/ascii_text.h"

namespace quorvel::platform {
namespace {

constexpr char kLineEnd[] = "\r\n";

// The content of `path`, or "" when it cannot be read.
std::string ProcFile(FileSystem& files, const char* path) {
  std::string content;
  if (!files.ReadWholeFile(path, &content).ok()) content.clear();
  return content;
}

// Calls `visit(key, value)` for every "key: value" line of a /proc file,
// both trimmed.
template <typename Visit>
void ForEachProcLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The line is taken off before it is looked at, so the `continue` below still makes progress.
    // A last line without a newline gives npos, and dropping the whole rest then ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Only the first colon splits, so a value may hold colons of its own. `visit` returns false to
    // stop the walk early.
    if (!visit(Trim(line.substr(0, colon), kWhiteSpace), Trim(line.substr(colon + 1), kWhiteSpace))) return;
  }
}

// The leading decimal number of `text`; 0 when it has none.
std::uint64_t LeadingNumber(std::string_view text) {
  std::uint64_t number = 0;
  // from_chars stops at the first character that is no digit, so "16384 kB" gives 16384. It skips
  // no leading blanks, hence the need for a trimmed value, and leaves the 0 in place when there is
  // no digit or the number does not fit.
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// The value of the first variable that exists, in the order given. One that is set but empty
// counts as set and ends the search.
std::string FirstSetVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* value = std::getenv(name)) return value;
  }
  return {};
}

}  // namespace

std::string PlatformName(int platform_id, std::string_view system_name) {
  switch (platform_id) {
    case kPlatformWin32s:
      return "Windows 32s ";
    case kPlatformWindows95:
      return "Windows 95 ";
    case kPlatformWindowsNt:
      return "Windows NT ";
    case kPlatformNamedBySystem:
      // Without a name the blank is dropped too, so the label is followed by nothing.
      return system_name.empty() ? std::string() : std::string(system_name) + " ";
    default:
      return {};
  }
}

std::string ProcessorName(int processor_type) {
  switch (processor_type) {
    case kProcessorIntel386:
      return "Intel 386";
    case kProcessorIntel486:
      return "Intel 486";
    case kProcessorIntelPentium:
      return "Intel Pentium";
    case kProcessorMipsR4000:
      return "MIPS R4000";
    case kProcessorAlpha21064:
      return "DEC Alpha 21064";
    default:
      return "(unknown)";
  }
}

std::string FormatKilobytes(std::uint64_t bytes) {
  // The division rounds down: 1023 bytes show as "0K".
  const std::string digits = std::to_string(bytes / 1024);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3 + 1);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // digits.size() - i is how many digits are still to come; a dot goes in where that is a
    // multiple of three, except at the very front. For "65012" this holds at i = 2, with three
    // left, which gives "65.012"; for "123" only at i = 0, so no dot.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return grouped + "K";
}

std::optional<std::string> FormatSystemInfo(const SystemFacts& facts,
                                            const ProgramFacts& program) {
  if (!facts.has_version) return std::nullopt;
  std::string text;
  auto line = [&text](std::string_view content) {
    text += content;
    text += kLineEnd;
  };
  line("Systeem informatie");
  line("");
  line("windowsdirectory: " + facts.windows_directory);
  line("windows-systemdirectory: " + facts.system_directory);
  line("tempory-directory: " + facts.temp_directory);
  line("windows-versie: " + PlatformName(facts.platform_id, facts.system_name));
  line("windows-versie: " + std::to_string(facts.major_version) + "." +
       std::to_string(facts.minor_version) + " (Build " + std::to_string(facts.build_number) +
       ")");
  line("processor: " + ProcessorName(facts.processor_type));
  line("totaal geheugen: " + FormatKilobytes(facts.total_physical));
  line("beschikbaar geheugen: " + FormatKilobytes(facts.available_physical));
  line("virtueel geheugen: " + FormatKilobytes(facts.total_virtual));
  line("virtueel geheugen beschikbaar: " + FormatKilobytes(facts.available_virtual));
  line("");
  line("applicatie: " + program.file_name);
  line("lokatie: " + program.folder);
  line("database: " + program.database_file);
  line("versie: " + std::to_string(program.major) + "." + std::to_string(program.minor) + " (" +
       std::to_string(program.revision) + ")");
  line(program.company);
  line(program.legal);
  return text;
}

// Collects the figures in locals first, so the order of the lines in the file does not matter. All
// four memory fields are overwritten, with 0 where a line is missing.
void ParseMeminfo(std::string_view meminfo, SystemFacts* facts) {
  std::uint64_t total = 0, available = 0, free = 0, swap_total = 0, swap_free = 0;
  bool has_available = false;
  ForEachProcLine(meminfo, [&](std::string_view key, std::string_view value) {
    const std::uint64_t bytes = LeadingNumber(value) * 1024;  // the file counts kB
    if (key == "MemTotal") {
      total = bytes;
    } else if (key == "MemAvailable") {
      available = bytes;
      has_available = true;
    } else if (key == "MemFree") {
      free = bytes;
    } else if (key == "SwapTotal") {
      swap_total = bytes;
    } else if (key == "SwapFree") {
      swap_free = bytes;
    }
    return true;
  });
  // A flag rather than a test for 0, so a MemAvailable that is really 0 is kept.
  if (!has_available) available = free;
  facts->total_physical = total;
  facts->available_physical = available;
  // With MemTotal 1000 kB and SwapTotal 500 kB this is 1500 * 1024 = 1536000 bytes.
  facts->total_virtual = total + swap_total;
  facts->available_virtual = available + swap_free;
}

void ParseKernelRelease(std::string_view release, unsigned* major, unsigned* minor,
                        unsigned* build) {
  unsigned* parts[] = {major, minor, build};
  // Cleared up front, so each early return below leaves the parts not reached at 0.
  for (unsigned* part : parts) *part = 0;
  const char* position = release.data();
  const char* const end = release.data() + release.size();
  for (unsigned* part : parts) {
    const auto [next, error] = std::from_chars(position, end, *part);
    if (error != std::errc()) return;
    // Only a dot leads on to the next part: "6.1-rc3" stops at the "-" and gives 6, 1, 0. Text
    // after the third number is never looked at.
    if (next == end || *next != '.') return;
    position = next + 1;
  }
}

// The names must match exactly, apart from the MIPS ones, where a prefix is enough: "mips64" gives
// 4000 too. The numbers for x86_64 and ARM are not among those ProcessorName knows, so they show
// as "(unknown)", like 0.
int ProcessorTypeOfMachine(std::string_view machine) {
  if (machine == "i386") return kProcessorIntel386;
  if (machine == "i486") return kProcessorIntel486;
  if (machine == "i586" || machine == "i686") return kProcessorIntelPentium;
  if (machine.starts_with("mips")) return kProcessorMipsR4000;
  if (machine == "alpha") return kProcessorAlpha21064;
  if (machine == "x86_64") return kProcessorAmd64;
  if (machine == "aarch64" || machine == "arm64") return kProcessorArm64;
  return 0;
}

SystemFacts ReadSystemFacts(FileSystem& files) {
  SystemFacts facts;
  // Moved in from temporaries: assigning the literals trips a false
  // -Wrestrict of g++ 12 in optimised builds.
  facts.windows_directory = std::string("/");
  facts.system_directory = std::string("/usr/lib");
  facts.temp_directory = FirstSetVariable({"temp", "TEMP", "TMP", "TMPDIR"});

  struct utsname names {};
  // When uname fails has_version stays false, and FormatSystemInfo then gives no text; the memory
  // figures are still read.
  if (::uname(&names) == 0) {
    facts.has_version = true;
    facts.platform_id = kPlatformNamedBySystem;
    facts.system_name = names.sysname;
    ParseKernelRelease(names.release, &facts.major_version, &facts.minor_version,
                       &facts.build_number);
    facts.processor_type = ProcessorTypeOfMachine(names.machine);
  }

  // An unreadable file arrives as empty text, which parses to a total of 0 and so leads into the
  // fallback below.
  ParseMeminfo(ProcFile(files, "/proc/meminfo"), &facts);
  if (facts.total_physical == 0) {
    // No /proc (a container without it): the page counts still tell the size.
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a figure it cannot tell, so the values stay signed and are tested
    // before the casts.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long free_pages = ::sysconf(_SC_AVPHYS_PAGES);
    if (page > 0 && pages > 0) {
      // Both factors are widened before the multiplication, so the product is formed in 64 bits.
      facts.total_physical = static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(pages);
      // These counts say nothing about swap, so virtual memory equals physical memory here.
      facts.total_virtual = facts.total_physical;
    }
    // Tested apart from the total, so one figure can be filled in while the other stays unknown.
    if (page > 0 && free_pages > 0) {
      facts.available_physical =
          static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(free_pages);
      facts.available_virtual = facts.available_physical;
    }
  }
  return facts;
}

}  // namespace quorvel::platform
