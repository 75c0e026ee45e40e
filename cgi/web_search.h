// The web search: what the program does with one request once it has been
// read. A GET of the selector SEARCH gets the search form, a POST of that
// form the result page of the search (common/search.h runs it, in typed word
// order and with the exact-match choice).
//
// Every value of the request placed into a page (the method, the selector,
// the search text and words, the program's address) is HTML-escaped.
#ifndef QUORVEL_CGI_WEB_SEARCH_H_
#define QUORVEL_CGI_WEB_SEARCH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "cgi/cgi_framework.h"
#include "platform/registry_store.h"
#include "platform/status.h"

namespace quorvel {

// The key below HKEY_CURRENT_USER that holds the options; it does not depend
// on this program's own name.
inline constexpr char kWebOptionsKey[] = "Software\\TORVAK\\Quorvel\\options";

// The text of value `value_name` of `key_path` below the root key with the
// predefined handle `root_key`, read with read access only. "" in every
// other case: an unknown root, a missing key or value, a value that is not
// plain text (REG_SZ), text that does not fit a 256-byte buffer with its NUL
// (256 characters or more), or a store file that cannot be read.
std::string ReadRegistryString(const platform::RegistryStore& store, std::uint32_t root_key,
                               std::string_view key_path, std::string_view value_name);

// The four options of the web search, used exactly as stored (no slash is
// added to `http`; "" stays "").
struct WebSearchOptions {
  std::string database;
  std::string http;
  std::string background;
  std::string text;
  // The letters option is "unicode": the pages name their charset and the
  // forms send UTF-8. The words compare by the index's own rule.
  bool utf8 = false;
  std::string page_size;  // the pagesize option as stored
};
// The options from one read of the options key, each as ReadRegistryString
// gives it.
WebSearchOptions ReadWebSearchOptions(const platform::RegistryStore& store);

// The "Logical Path" without its first character, in upper case: "/search"
// gives "SEARCH", "" gives "".
std::string Selector(std::string_view logical_path);

// Writes the whole normal response for the request of `cgi`: the response
// head, the page head and the form, the result page, or a one-line message
// for a method or selector it does not serve. A search that fails ends its
// page with the problem lines and is not a failure of this call. Returns
// only failures the framework must answer with its error response (the
// search post lacks its "dZoeken" field: kUnknownFormField).
platform::Status HandleRequest(CgiFramework& cgi, const platform::RegistryStore& store);

}  // namespace quorvel

#endif  // QUORVEL_CGI_WEB_SEARCH_H_
