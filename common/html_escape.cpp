#include "common/html_escape.h"

#include <array>

namespace quorvel {
namespace {

// The escape of each byte, or nullptr when it stands for itself.
constexpr std::array<const char*, 256> kEscapes = [] {
  std::array<const char*, 256> escapes{};
  escapes['&'] = "&amp;";
  escapes['<'] = "&lt;";
  escapes['>'] = "&gt;";
  escapes['"'] = "&quot;";
  return escapes;
}();

}  // namespace

void AppendHtmlEscaped(std::string_view text, std::string* out) {
  // Most texts (file names, links) hold none of the four: the runs between
  // them are copied whole.
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escape = kEscapes[static_cast<unsigned char>(text[i])];
    if (escape == nullptr) continue;
    out->append(text, done, i - done);
    out->append(escape);
    done = i + 1;
  }
  out->append(text, done);
}
std::string HtmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendHtmlEscaped(text, &escaped);
  return escaped;
}

}  // namespace quorvel
