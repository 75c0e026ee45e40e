// Reader of INI-format files (a Windows CGI profile among them) that answers
// as the platform's profile-string function does with an empty default:
//
//   [Section]
//   Key = value
//
// Section and key names compare without regard to case (ASCII). A value is
// the text after the first "=" with the blanks (spaces, tabs) around it
// removed; the key is the text before it, trimmed the same way. Lines end at
// LF, CRLF or CR. Blank lines, lines starting with ";" and lines without "="
// are skipped, and so are key lines before the first section and key lines
// whose name is empty or holds a NUL (neither can be asked for, and a NUL
// would split the name in a key list). When a section or a key appears
// twice, the first one answers a value read; a key list names every key
// line of the first section of that name, in file order.
//
// Answers are cut to the caller's buffer as the platform cuts them, so a
// caller sees exactly the limits it would see there (see GetString).
// An IniProfile holds the whole file in memory and no open file; it is
// immutable after loading and may be read from any thread.
#ifndef QUORVEL_PLATFORM_INI_PROFILE_H_
#define QUORVEL_PLATFORM_INI_PROFILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quorvel::platform {

// The buffer, in characters, that a profile read gets unless it asks for
// another: at most 4095 characters of a value come back.
inline constexpr std::size_t kProfileBufferSize = 4096;

class IniProfile final {
 public:
  // An empty profile: every read answers "".
  IniProfile() = default;

  // Reads and parses the file at `path`. Fails, naming the file, when it
  // cannot be opened or read; *profile is then unchanged.
  static Status Load(const std::string& path, IniProfile* profile,
                     FileSystem& files = FileSystem::Default());

  // Parses profile text held in memory (never fails: what is not a section
  // or key line is skipped).
  static IniProfile Parse(std::string_view text);

  // With a non-empty `key`: the value of `key` in `section`, cut to
  // buffer_size - 1 characters; "" when the section or key is missing or the
  // value is empty.
  // With an empty `key`: the key names of `section`, each followed by one
  // NUL ("" when the section is missing or has no keys). The whole list, with
  // the closing NUL the platform adds after it, must fit buffer_size
  // characters; when it does not, the answer is cut to buffer_size - 2
  // characters, and a trailing NUL is dropped from the cut text, so that a
  // cut list always ends in a name that lacks its NUL and the caller can tell
  // that it was cut.
  // REQUIRES: buffer_size >= 2.
  std::string GetString(std::string_view section, std::string_view key,
                        std::size_t buffer_size = kProfileBufferSize) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INI_PROFILE_H_
