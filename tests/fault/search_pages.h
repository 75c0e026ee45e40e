// Test-only: the searches of both programs on what a real run left in a
// run folder's store, and the documents their result pages link.
#ifndef QUORVEL_TESTS_FAULT_SEARCH_PAGES_H_
#define QUORVEL_TESTS_FAULT_SEARCH_PAGES_H_

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cgi/testing/cgi_run.h"
#include "platform/status.h"
#include "tests/fault/quorvel_run.h"

namespace quorvel::testing {

// The documents the rows of a result page link, below the own address
// "http://own.example/".
std::set<std::string> Listed(const std::vector<std::string>& lines);

// `text` encoded as a form field's value.
std::string FormEncoded(const std::string& text);

// A visitor's search through the built CGIQuorvel, as a web server starts
// it, with the options of `folder` (TZ UTC).
CgiRun WebSearch(const RunFolder& folder, const std::string& text, bool exact);

// The desktop search's page for `text` on the folder's store, as its
// window runs it, with `site` as the document folder and a fixed date.
// *status gets how the search ended; with none given, a failure is a test
// failure.
std::vector<std::string> DesktopSearch(const RunFolder& folder, const std::filesystem::path& site,
                                       const std::string& text, bool utf8,
                                       platform::Status* status = nullptr);

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_FAULT_SEARCH_PAGES_H_
