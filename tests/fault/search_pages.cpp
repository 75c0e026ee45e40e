/*
 * Runs one search text through either program and returns the page, so that tests can compare
 * pages or pass their lines to the link extractor. The web path posts an encoded form to a
 * separate CGI process; the desktop path calls the search in-process and gathers its lines through
 * a callback.
 */
#include "tests/fault/search_pages.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "common/row_evaluation.h"
#include "common/search.h"

namespace quorvel::testing {

std::set<std::string> Listed(const std::vector<std::string>& lines) {
  static const std::string kOwn = "http://own.example/";
  std::set<std::string> listed;
  for (const std::string& line : lines) {
    const std::size_t href = line.find("HREF=\"");
    // Only lines that start with a table row count, and only the first link of each is taken.
    if (href == std::string::npos || line.find("<tr>") != 0) continue;
    std::string link = line.substr(href + 6, line.find('"', href + 6) - href - 6);
    // Links below the own address become relative; others stay whole, so a foreign link still
    // shows up in the set.
    if (link.compare(0, kOwn.size(), kOwn) == 0) link.erase(0, kOwn.size());
    listed.insert(link);
  }
  return listed;
}

std::string FormEncoded(const std::string& text) {
  std::string encoded;
  // Unsigned, so a byte above 0x7F gives two hex digits instead of a sign-extended value: 0xC3
  // becomes %C3, which with its NUL just fills the four chars.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

CgiRun WebSearch(const RunFolder& folder, const std::string& text, bool exact) {
  const std::string body =
      "dZoeken=" + FormEncoded(text) + (exact ? "&exactmatch=false" : "");
  return RunProgram({}, {{"GATEWAY_INTERFACE", "CGI/1.1"},
                         {"REQUEST_METHOD", "POST"},
                         {"SCRIPT_NAME", "/cgi-bin/CGIQuorvel"},
                         {"PATH_INFO", "/search"},
                         {"SERVER_SOFTWARE", "lighttpd/1.4"},
                         {"QUORVEL_REGISTRY", folder.registry().string()},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", std::to_string(body.size())},
                         {"TZ", "UTC"}},
                    body);
}

std::vector<std::string> DesktopSearch(const RunFolder& folder, const std::filesystem::path& site,
                                       const std::string& text, bool utf8,
                                       platform::Status* status) {
  SearchRequest request;
  request.search_text = text;
  request.database_file = folder.DatabaseFile();
  request.page.text = site.string() + "/";
  request.page.http = "http://own.example/";
  request.page.date = "04-03-2025";
  request.page.utf8 = utf8;
  std::vector<std::string> lines;
  SearchState state;
  const platform::Status ended = RunSearch(
      request, &state,
      [&lines](std::string_view line) {
        // Copies the line, since the view need not outlive this call.
        lines.emplace_back(line);
        return platform::Status();
      },
      nullptr);
  if (status != nullptr) {
    *status = ended;
  } else {
    // Not fatal: the lines gathered before a failure are still returned.
    EXPECT_TRUE(ended.ok()) << text << ": " << ended.description();
  }
  return lines;
}

}  // namespace quorvel::testing
