#include "common/html_escape.h"

namespace quorvel {

std::string HtmlEscape(std::string_view text) {
  // Most texts (file names, links) hold none of the four: copied whole.
  std::size_t next = text.find_first_of("&<>\"");
  if (next == std::string_view::npos) return std::string(text);
  std::string escaped;
  escaped.reserve(text.size() + 16);
  std::size_t done = 0;
  while (next != std::string_view::npos) {
    escaped.append(text, done, next - done);
    switch (text[next]) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += "&quot;"; break;
    }
    done = next + 1;
    next = text.find_first_of("&<>\"", done);
  }
  escaped.append(text, done);
  return escaped;
}

}  // namespace quorvel
