/*
 * Turns registry text in the REGEDIT4 form into a RegFile and back. Reading goes line by line: a
 * section line picks the current key, and the value lines after it are parsed and stored in that
 * key; a line that cannot be read becomes a numbered problem and reading goes on. Writing walks
 * the keys and entries in their stored order, in a form the reader takes back. In between, callers
 * look up, create and list keys by path and set values. Paths and names are compared without
 * regard to case but keep the spelling they were first given.
 */
#include "platform/reg_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/ascii_text.h"

namespace quorvel::platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// Dropped when reading; FormatRegFile does not write it.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// regedit breaks hex data lines before they pass 80 columns; reading accepts
// any length, writing keeps to this so the files stay readable.
constexpr std::size_t kHexLineWidth = 76;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks at both ends, and at the end also the CR of a CR LF line end.
std::string_view TrimLine(std::string_view s) { return TrimEnd(TrimStart(s), " \t\r"); }

// The length 3 is given because a string_view made from the bare literal would end at the NUL and
// never look for it.
bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Reads a quoted string starting at s[*pos] == '"'. Only \\ and \" are
// escapes; any other backslash stands for itself, as regedit reads it.
// On success *pos is just past the closing quote.
bool ReadQuoted(std::string_view s, std::size_t* pos, std::string* out) {
  // *pos moves only on success, but *out is overwritten in either case.
  std::size_t i = *pos + 1;
  out->clear();
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    // In `a\\b` the pair gives one backslash, while in `a\nb` the backslash and the n are both
    // kept. The text `"C:\"` has no closing quote, as its last quote is an escaped one.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out->push_back(s[i + 1]);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return false;
}

// The inverse of ReadQuoted. Line breaks and NUL have no escape here, so the caller must keep them
// out of `s`.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Parses "41,42, 0a" into bytes; every item is one or two hex digits.
bool ReadHexBytes(std::string_view list, std::string* bytes) {
  bytes->clear();
  list = TrimLine(list);
  // An empty list is good and gives no bytes, but an empty item inside a list is not: "41," fails
  // on what follows its comma.
  if (list.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string_view item =
        TrimLine(list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                : comma - start));
    if (item.empty() || item.size() > 2) return false;
    int byte = 0;
    for (char c : item) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return false;
      byte = byte * 16 + digit;
    }
    bytes->push_back(static_cast<char>(byte));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// The text of string data: the bytes without the one terminating NUL.
std::string TextOfBytes(std::string bytes) {
  // Only one NUL goes: data ending in two keeps the first, and data without a terminator is taken
  // whole.
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

struct ParsedLine {
  std::optional<RegFileEntry> entry;  // set when the line is a good value
  std::string reason;                 // why not, otherwise
};

// Parses the value that starts on lines[*index] (trimmed: `line`). A hex
// value may continue on the following lines (a "\" at the end of a line);
// *index is left on the last line the value used.
ParsedLine ParseValue(std::string_view line, const std::vector<std::string_view>& lines,
                      std::size_t* index) {
  ParsedLine result;
  RegFileEntry entry;
  std::size_t pos = 0;
  // `line` is never empty here: the caller has seen its first character to be '@' or a quote. '@'
  // leaves the name empty, which is how the default value is held; AppendValue turns an empty name
  // back into '@'.
  if (line[0] == '@') {
    pos = 1;
  } else if (!ReadQuoted(line, &pos, &entry.name)) {
    result.reason = "value name without its closing quote";
    return result;
  }
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != '=') {
    result.reason = "no \"=\" after the value name";
    return result;
  }
  ++pos;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  const std::string_view data = line.substr(pos);

  if (!data.empty() && data[0] == '"') {
    std::size_t end = 0;
    std::string text;
    if (!ReadQuoted(data, &end, &text)) {
      result.reason = "text without its closing quote";
      return result;
    }
    if (!TrimLine(data.substr(end)).empty()) {
      result.reason = "more after the closing quote of the text";
      return result;
    }
    entry.value = RegistryValue::String(std::move(text));
  } else if (StartsWithNoCase(data, "dword:")) {
    const std::string_view digits = TrimLine(data.substr(6));
    // Eight hex digits are exactly 32 bits, so the sum below cannot overflow. Fewer are read as a
    // number, not padded on the right: "1f" gives 1 * 16 + 15 = 31.
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigitValue(c) >= 0; })) {
      result.reason = "dword data is not 1 to 8 hex digits";
      return result;
    }
    std::uint32_t number = 0;
    for (char c : digits) number = number * 16 + static_cast<std::uint32_t>(HexDigitValue(c));
    entry.value = RegistryValue::Dword(number);
  } else if (StartsWithNoCase(data, "hex")) {
    // hex:.. is REG_BINARY (3); hex(N):.. names the type in hex digits.
    std::size_t after = 3;
    long type = 3;
    if (after < data.size() && data[after] == '(') {
      const std::size_t close = data.find(')', after);
      // Between the brackets there must be 1 to 8 characters. For "hex(2)" `after` is 3 and
      // `close` is 5.
      if (close == std::string_view::npos || close == after + 1 || close - after > 9) {
        result.reason = "bad hex value type";
        return result;
      }
      // The type is itself in hex: hex(10) is type 16.
      type = 0;
      for (std::size_t i = after + 1; i < close; ++i) {
        const int digit = HexDigitValue(data[i]);
        if (digit < 0) {
          result.reason = "bad hex value type";
          return result;
        }
        type = type * 16 + digit;
      }
      after = close + 1;
    }
    if (after >= data.size() || data[after] != ':') {
      result.reason = "no \":\" after the hex value type";
      return result;
    }
    std::string list(TrimLine(data.substr(after + 1)));
    // A loop, as the line just added may end in a backslash too. "41,\" followed by "  42" becomes
    // "41,42".
    while (!list.empty() && list.back() == '\\') {
      list.pop_back();
      if (*index + 1 >= lines.size()) {
        result.reason = "hex data cut off at the end of the file";
        return result;
      }
      // Moves the caller's index, so these lines are not read again as lines of their own, even
      // when the data proves bad.
      ++*index;
      list += TrimLine(lines[*index]);
    }
    std::string bytes;
    if (!ReadHexBytes(list, &bytes)) {
      result.reason = "hex data is not a list of bytes";
      return result;
    }
    // Plain "hex:" keeps type 3 and so ends in the default branch, as a problem rather than a
    // value.
    switch (type) {
      case 1:
        entry.value = RegistryValue::String(TextOfBytes(std::move(bytes)));
        break;
      case 2:
        entry.value.type = RegistryType::kExpandString;
        entry.value.text = TextOfBytes(std::move(bytes));
        break;
      case 4:
        if (bytes.size() != 4) {
          result.reason = "hex(4) data is not 4 bytes";
          return result;
        }
        // Lowest byte first: 01,02,00,00 gives 1 + 2 * 256 = 513. Going through unsigned char
        // keeps a byte of 0x80 or more from spreading its sign over the higher bits.
        entry.value = RegistryValue::Dword(
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24);
        break;
      default: {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "value type %ld is not supported", type);
        result.reason = buffer;
        return result;
      }
    }
  } else if (TrimLine(data) == "-") {
    result.reason = "a value deletion, not a value";
    return result;
  } else {
    result.reason = "value data is not text, dword or hex";
    return result;
  }
  result.entry = std::move(entry);
  return result;
}

// Writes `prefix` and the bytes as one value, broken only between bytes so that ParseValue can
// join the lines again. The prefix is never broken, so a long name may pass the width.
void AppendHexValue(std::string* out, std::string_view prefix, std::string_view bytes) {
  std::string line(prefix);
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Room for two digits and a comma. A continuation line starts with 2 blanks and takes 24 bytes
    // (2 + 24 * 3 = 74); the backslash makes it 75 columns.
    if (line.size() + 3 > kHexLineWidth) {
      *out += line;
      *out += "\\\n";
      line = "  ";
    }
    const auto byte = static_cast<unsigned char>(bytes[i]);
    line.push_back(kDigits[byte >> 4]);
    line.push_back(kDigits[byte & 0xF]);
    // No comma after the last byte: ReadHexBytes would refuse the empty item behind it.
    if (i + 1 < bytes.size()) line.push_back(',');
  }
  *out += line;
  out->push_back('\n');
}

void AppendValue(std::string* out, const RegFileEntry& entry) {
  std::string prefix = entry.name.empty() ? "@" : Quote(entry.name);
  prefix += '=';
  const RegistryValue& value = entry.value;
  switch (value.type) {
    case RegistryType::kString:
      // A quoted text must stay on one line, so such a text goes out as bytes, with the terminator
      // that TextOfBytes takes off again: "a", line feed, "b" becomes hex(1):61,0a,62,00.
      if (HasLineBreakOrNul(value.text)) {
        AppendHexValue(out, prefix + "hex(1):", value.text + '\0');
      } else {
        *out += prefix + Quote(value.text) + '\n';
      }
      return;
    case RegistryType::kExpandString:
      AppendHexValue(out, prefix + "hex(2):", value.text + '\0');
      return;
    case RegistryType::kDword: {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.dword));
      *out += prefix + "dword:" + digits + '\n';
      return;
    }
  }
}

// The spelling the file already uses for key `path` (from its own section or
// from a section below it), or std::nullopt.
std::optional<std::string> SpellingIn(const RegFile& file, std::string_view path) {
  // The first match in file order decides. With a section `Soft\App`, the path `soft` gives
  // `Soft`; the test for the backslash keeps `Software` from counting as a key below `Soft`.
  for (const RegFileKey& key : file.keys) {
    if (EqualsNoCase(key.path, path)) return key.path;
    if (key.path.size() > path.size() && key.path[path.size()] == '\\' &&
        EqualsNoCase(std::string_view(key.path).substr(0, path.size()), path)) {
      return key.path.substr(0, path.size());
    }
  }
  return std::nullopt;
}

}  // namespace

// Backslashes at the ends are dropped, so `\a\b\` gives `a\b` and a lone backslash gives "", the
// root. A doubled one inside would mean a key without a name and gives std::nullopt.
std::optional<std::string> NormalizeKeyPath(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.find("\\\\") != std::string_view::npos || HasLineBreakOrNul(path)) return std::nullopt;
  return std::string(path);
}

// Unlike text data, a name has no hex form to fall back on, so one with a line break or NUL cannot
// be written.
bool IsWritableValueName(std::string_view name) { return !HasLineBreakOrNul(name); }

// Finds only keys with a section of their own; HasKey also counts those implied by a section below
// them. The pointer goes into `keys` and may dangle once a key is added.
const RegFileKey* RegFile::FindKey(std::string_view path) const {
  for (const RegFileKey& key : keys) {
    if (EqualsNoCase(key.path, path)) return &key;
  }
  return nullptr;
}

RegFileKey* RegFile::FindKey(std::string_view path) {
  return const_cast<RegFileKey*>(static_cast<const RegFile*>(this)->FindKey(path));
}

// The root (an empty path) exists even in an empty file.
bool RegFile::HasKey(std::string_view path) const {
  return path.empty() || SpellingIn(*this, path).has_value();
}

std::vector<std::string> RegFile::SubKeyNames(std::string_view path) const {
  std::vector<std::string> names;
  for (const RegFileKey& key : keys) {
    std::string_view rest;
    if (path.empty()) {
      rest = key.path;
    } else if (key.path.size() > path.size() + 1 && key.path[path.size()] == '\\' &&
               EqualsNoCase(std::string_view(key.path).substr(0, path.size()), path)) {
      // For path `A` and key `A\B\C` this is `B\C`, whose first part `B` is the child, whether or
      // not `A\B` has its own section.
      rest = std::string_view(key.path).substr(path.size() + 1);
    }
    if (rest.empty()) continue;
    const std::string_view child = rest.substr(0, rest.find('\\'));
    // Several sections may lie below one child; it is listed once, in the spelling met first.
    if (std::none_of(names.begin(), names.end(),
                     [child](const std::string& name) { return EqualsNoCase(name, child); })) {
      names.emplace_back(child);
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
  return names;
}

// REQUIRES: `path` as NormalizeKeyPath returns it. The reference goes into `keys` and holds only
// until another key is added.
RegFileKey& RegFile::CreateKey(std::string_view path) {
  if (RegFileKey* existing = FindKey(path)) return *existing;
  // Add the missing keys from the top down; a key that exists only through a
  // section below it needs none of its own. A key keeps the spelling the
  // file already has for it; a new one is spelled as `path` spells it, below
  // its parent's spelling.
  std::string parent;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    const std::string_view prefix = path.substr(0, end);
    const std::string_view name = path.substr(start, end == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : end - start);
    const bool last = end == std::string_view::npos;
    // With only `Soft\App` in the file, `soft\app\New` passes `Soft` as implied, finds `Soft\App`,
    // and adds `Soft\App\New`.
    if (const RegFileKey* key = FindKey(prefix)) {
      parent = key->path;
    } else if (std::optional<std::string> implied = SpellingIn(*this, prefix); implied && !last) {
      parent = std::move(*implied);  // exists through a section below it
    } else {
      // Reached for a key the file does not know, or for the last one when it is only implied: the
      // key asked for gets its own section either way.
      parent = implied.value_or(parent.empty() ? std::string(name)
                                               : parent + '\\' + std::string(name));
      keys.push_back(RegFileKey{parent, {}});
    }
    if (last) break;
    start = end + 1;
  }
  // Looked up afresh, as push_back may have moved the keys. It is found because the last step
  // added it, at most in another case.
  return *FindKey(path);
}

const RegistryValue* FindValue(const RegFileKey& key, std::string_view name) {
  for (const RegFileEntry& entry : key.entries) {
    // Comments have an empty name and would otherwise be taken for the default value.
    if (!entry.is_comment && EqualsNoCase(entry.name, name)) return &entry.value;
  }
  return nullptr;
}

// A known value is replaced where it stands, keeping its place and the spelling of its name; a new
// one goes to the end.
void SetValue(RegFileKey& key, std::string_view name, const RegistryValue& value) {
  for (RegFileEntry& entry : key.entries) {
    if (!entry.is_comment && EqualsNoCase(entry.name, name)) {
      entry.value = value;
      return;
    }
  }
  RegFileEntry entry;
  entry.name = std::string(name);
  entry.value = value;
  key.entries.push_back(std::move(entry));
}

// Does not stop at bad input: whatever can be read is kept, and the rest is listed in `problems`.
RegFile ParseRegFile(std::string_view text, std::string_view root_name) {
  RegFile file;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());

  // Views into `text`, without the line feed. A last line without one counts too, and a final line
  // feed adds no empty line.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }

  auto problem = [&file](std::size_t index, std::string reason) {
    // Problems count lines from 1, the vector from 0.
    file.problems.push_back({static_cast<int>(index + 1), std::move(reason)});
  };
  enum class Where { kBeforeSections, kInSection, kInBadSection };
  Where where = Where::kBeforeSections;
  // An index and not a pointer, as adding a key may move the others.
  std::size_t current = 0;  // index into file.keys when kInSection
  bool first_line = true;

  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Tested before anything else on the line. It also uses up the first line, so a binary file is
    // not reported for its missing header as well.
    if (lines[i].find('\0') != std::string_view::npos) {
      problem(i, "binary data, not text");
      first_line = false;
      continue;
    }
    const std::string_view line = TrimLine(lines[i]);
    if (line.empty()) continue;
    if (first_line) {
      first_line = false;
      if (line == kHeader) continue;
      problem(i, "not a REGEDIT4 file: the first line is not \"REGEDIT4\"");
      // Without the header, a line that looks like content is still read as such below; another is
      // skipped here, so that it is not reported twice.
      if (line[0] != '[' && line[0] != '"' && line[0] != '@' && line[0] != ';') continue;
    }

    if (line[0] == ';') {
      // Comments stay among the values they stand between. Those of a section that could not be
      // read are dropped without a problem.
      if (where == Where::kInSection) {
        RegFileEntry entry;
        entry.is_comment = true;
        entry.comment = std::string(line);
        file.keys[current].entries.push_back(std::move(entry));
      } else if (where == Where::kBeforeSections) {
        file.leading_comments.emplace_back(line);
      }
      continue;
    }

    if (line[0] == '[') {
      where = Where::kInBadSection;
      // This also stops a lone "[", so the line has at least 2 characters when the brackets are
      // cut off below.
      if (line.back() != ']') {
        problem(i, "section without its closing bracket");
        continue;
      }
      const std::string_view inner = line.substr(1, line.size() - 2);
      std::string_view below;
      if (EqualsNoCase(inner, root_name)) {
        below = {};
      } else if (StartsWithNoCase(inner, root_name) && inner.size() > root_name.size() &&
                 inner[root_name.size()] == '\\') {
        below = inner.substr(root_name.size() + 1);
      } else {
        problem(i, "section of a key outside " + std::string(root_name));
        continue;
      }
      const std::optional<std::string> path = NormalizeKeyPath(below);
      // The path must already be in normal form, so a section ending in a backslash is refused
      // rather than mended.
      if (!path || *path != below) {
        problem(i, "section with an empty key name");
        continue;
      }
      // A section that comes twice goes on filling the first one.
      if (const RegFileKey* existing = file.FindKey(*path)) {
        current = static_cast<std::size_t>(existing - file.keys.data());
      } else {
        file.keys.push_back(RegFileKey{*path, {}});
        current = file.keys.size() - 1;
      }
      where = Where::kInSection;
      continue;
    }

    if (line[0] == '"' || line[0] == '@') {
      // ParseValue may move `i` over continuation lines; problems name the line where the value
      // began.
      const std::size_t first = i;
      // Parsed even where the value cannot be kept, so that its continuation lines are used up and
      // not reported one by one.
      ParsedLine parsed = ParseValue(line, lines, &i);
      if (!parsed.entry) {
        problem(first, parsed.reason);
      } else if (where == Where::kBeforeSections) {
        problem(first, "value outside any section");
      } else if (where == Where::kInBadSection) {
        problem(first, "value of a section that could not be read");
      } else {
        // When a name comes twice in a key, the later value wins, in the earlier one's place.
        SetValue(file.keys[current], parsed.entry->name, parsed.entry->value);
      }
      continue;
    }

    problem(i, "not a section, a value or a comment");
  }
  return file;
}

// Comments and key paths are written as they stand, so they must hold no line breaks. Blank lines
// only separate the parts; the reader skips them.
std::string FormatRegFile(const RegFile& file, std::string_view root_name) {
  std::string out(kHeader);
  out += "\n\n";
  for (const std::string& comment : file.leading_comments) {
    out += comment;
    out += '\n';
  }
  if (!file.leading_comments.empty()) out += '\n';
  for (const RegFileKey& key : file.keys) {
    out += '[';
    out += root_name;
    if (!key.path.empty()) {
      out += '\\';
      out += key.path;
    }
    out += "]\n";
    for (const RegFileEntry& entry : key.entries) {
      if (entry.is_comment) {
        out += entry.comment;
        out += '\n';
      } else {
        AppendValue(&out, entry);
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace quorvel::platform
