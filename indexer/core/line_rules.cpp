#include "indexer/core/line_rules.h"

#include "common/url_paths.h"

namespace quorvel {

bool IsOwnWebsite(std::string_view line, std::string_view http) {
  return line.find(http) != std::string_view::npos;
}

bool IsLinkLine(std::string_view line, std::string_view http) {
  return line.find("http") != std::string_view::npos && !IsOwnWebsite(line, http);
}

std::string ExtractHttpLink(std::string_view line) {
  const std::size_t at = line.find("http://");
  if (at == std::string_view::npos) return StripTagClose("");
  return StripTagClose(line.substr(at));
}

}  // namespace quorvel
