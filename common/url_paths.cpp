#include "common/url_paths.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

// Splits the text of a sequential-list file into its items: an item ends at a
// comma or at a line end (CR, LF or CRLF); blanks before an item are skipped;
// an item that begins with a double quote runs to the next double quote (line
// ends included), and whatever follows the closing quote up to the next comma
// or line end is dropped.
std::vector<std::string> SplitListItems(std::string_view text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  auto at_line_end = [&](size_t k) { return text[k] == '\r' || text[k] == '\n'; };
  // Moves past the delimiter at i (comma, CR, LF or CRLF).
  auto skip_delimiter = [&]() {
    if (i >= n) return;
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
      i += 2;
    } else {
      ++i;
    }
  };
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string item;
    if (i < n && text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        item.assign(text.substr(i + 1));
        i = n;
      } else {
        item.assign(text.substr(i + 1, close - i - 1));
        i = close + 1;
        while (i < n && text[i] != ',' && !at_line_end(i)) ++i;
      }
    } else {
      const size_t start = i;
      while (i < n && text[i] != ',' && !at_line_end(i)) ++i;
      item.assign(text.substr(start, i - start));
    }
    items.push_back(std::move(item));
    skip_delimiter();
  }
  return items;
}

}  // namespace

platform::Status ReadUrlShortcut(const std::string& root, const std::string& path,
                                 std::string* url) {
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status status = platform::FileSystem::Default().OpenFolderTree(root)->OpenLineSource(path, &file);
  if (!status.ok()) return status;
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxShortcutBytes) {
    std::size_t got = 0;
    status = file->Read(buffer, std::min(sizeof buffer, kMaxShortcutBytes - text.size()), &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    text.append(buffer, got);
  }

  std::string result;
  for (const std::string& item : SplitListItems(text)) {
    if (item.size() >= 3 && item.compare(0, 3, "URL") == 0) {
      // The fourth character (normally "=") is skipped.
      result = item.size() > 4 ? item.substr(4) : std::string();
    }
  }
  *url = std::move(result);
  return platform::Status();
}

bool IsWebAddress(std::string_view url) {
  return platform::StartsWithNoCase(url, "http://") || platform::StartsWithNoCase(url, "https://");
}

bool IsPageAddress(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  if (IsWebAddress(value)) return true;
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (value.size() >= 2 && slash(value[0]) && slash(value[1])) return false;
  const std::size_t colon = value.find(':');
  return colon == std::string_view::npos || value.find_first_of("/?#\\") < colon;
}

std::string RefusedAddressOptionText(std::string_view option) {
  return "The option \"" + std::string(option) +
         "\" is not used: an address on a page must begin with http:// or https:// or be a "
         "relative path";
}

namespace {

// How a byte of a path goes into a link: as itself (letters, digits and
// - . _ ~ /), or encoded; a backslash may stand for a slash.
enum class PathByte : unsigned char { kItself, kEncoded, kBackslash };

constexpr std::array<PathByte, 256> kPathBytes = [] {
  std::array<PathByte, 256> bytes{};
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const bool itself = platform::IsAsciiLetter(byte) || platform::IsAsciiDigit(byte) ||
                        c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    bytes[static_cast<std::size_t>(c)] = itself ? PathByte::kItself : PathByte::kEncoded;
  }
  bytes['\\'] = PathByte::kBackslash;
  return bytes;
}();

void AppendPercentEncoded(std::string_view path, bool backslash_as_slash, std::string* out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // A result row encodes the path of every document listed: the runs of
  // bytes that stand for themselves are found by table and copied whole.
  const char* next = path.data();
  const char* const end = next + path.size();
  while (next != end) {
    const char* const run = next;
    while (next != end && kPathBytes[static_cast<unsigned char>(*next)] == PathByte::kItself) {
      ++next;
    }
    out->append(run, static_cast<std::size_t>(next - run));
    if (next == end) break;
    const auto byte = static_cast<unsigned char>(*next++);
    if (byte == '\\' && backslash_as_slash) {
      *out += '/';
      continue;
    }
    const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
    out->append(encoded, 3);
  }
}

}  // namespace

std::string PercentEncodePath(std::string_view path) {
  std::string encoded;
  encoded.reserve(path.size());
  AppendPercentEncoded(path, false, &encoded);
  return encoded;
}

void AppendLinkPath(std::string_view path, std::string* out) {
  AppendPercentEncoded(path, true, out);
}

std::string StripUrlSuffix(std::string_view name) {
  const size_t p = name.find(".url");
  return std::string(p == std::string_view::npos ? name : name.substr(0, p));
}

std::string StripTagClose(std::string_view text) {
  if (text.find("\">") == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, text.size() - 2));
}

std::string UrlHost(std::string_view url) {
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos || url.find("ftp://") != std::string_view::npos) {
    return std::string();
  }
  const std::string_view rest = url.substr(slashes + 2);
  return std::string(rest.substr(0, rest.find('/')));
}

std::string UrlPath(std::string_view url) {
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return std::string();
  const std::string_view rest = url.substr(slashes + 2);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string();
  return std::string(rest.substr(slash + 1));
}

std::string ToForwardSlashes(std::string& path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string_view FileNamePart(std::string_view path) {
  const size_t p = path.rfind('/');
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

}  // namespace quorvel
