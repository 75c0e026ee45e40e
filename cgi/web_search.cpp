#include "cgi/web_search.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "cgi/public_error.h"
#include "cgi/setup_report.h"
#include "cgi/web_result_pages.h"
#include "common/html_escape.h"
#include "common/result_page.h"
#include "common/result_pages.h"
#include "common/result_pages_search.h"
#include "common/row_evaluation.h"
#include "common/schema.h"
#include "common/search.h"
#include "common/url_paths.h"
#include "platform/ascii_text.h"
#include "platform/reg_file.h"
#include "platform/store_factory.h"

namespace quorvel {
namespace {

using platform::Status;

// The data buffer of a registry read, in bytes, terminating NUL included.
constexpr std::size_t kRegistryBufferSize = 256;

void WriteLines(CgiFramework& cgi, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) cgi.WriteResponseLine(line);
}

// std::tm counts years from 1900 and months from 0, so year 125, month 2, day 4 is passed on as
// 2025, 3, 4.
std::string TodayOf(const CgiFramework& cgi) {
  const std::tm now = cgi.Now();
  return FormatDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

void ServeSearchForm(CgiFramework& cgi, const std::string& selector, bool utf8,
                     const LineSink& sink) {
  if (selector != "SEARCH") {
    cgi.WriteResponseLine("<H2>Bad GET selector \"" + HtmlEscape(selector) + "\"</H2>");
    return;
  }
  WriteLines(cgi, {
      "<H2>Searching for...</H2>",
      FormStartLine(cgi.request().executable_path + "/SEARCH", utf8),
      "You can also search for more keywords. Seperate them with a SPACE!<BR>",
      "If you want to use the AND operator then add the plus-sing (+) in front of the "
      "searchstring.",
      "<INPUT TYPE=TEXT NAME=\"dZoeken\"><BR>",
      "Exact Match? <INPUT NAME=\"exactmatch\" TYPE=CHECKBOX VALUE=\"false\"><br>",
      "<INPUT TYPE=SUBMIT VALUE=\"Search..\">",
      "<INPUT TYPE=RESET VALUE=\"Clear\">",
      "</FORM>",
  });
  // The sink only appends to memory and never fails.
  (void)WriteFooter(TodayOf(cgi), sink);
}

Status RunWebSearch(CgiFramework& cgi, const WebSearchOptions& options, std::size_t page_size,
                    const LineSink& sink) {
  std::string search_text;
  if (Status status = cgi.GetFormField("dZoeken", &search_text); !status.ok()) return status;
  SearchRequest search;
  search.search_text = search_text;
  search.database_file = platform::IndexStoreName(options.database);
  search.page.text = options.text;
  search.page.http = options.http;
  search.page.background = options.background;
  search.page.date = TodayOf(cgi);
  search.page.utf8 = options.utf8;
  search.page.web = WebPageParts{cgi.HasFormField("exactmatch"),
                                 cgi.request().executable_path + "/SEARCH", search_text};
  // One process serves one request, so every search starts with AndMode false.
  SearchState state;
  if (page_size > 0) {
    std::string page;
    (void)cgi.GetFormField(kPageField, &page);  // none is page 1
    return RunPagedSearch({search, page_size, RequestedPage(page)}, &state, sink, nullptr);
  }
  return RunSearch(search, &state, sink, nullptr);
}

Status HandleSearchPost(CgiFramework& cgi, const std::string& selector,
                        const platform::RegistryStore& store, const WebSearchOptions& options,
                        std::size_t page_size, const LineSink& sink) {
  Status status;
  if (selector != "SEARCH") {
    cgi.WriteResponseLine("<H2>Unknown POST selector \"" + HtmlEscape(selector) + "\"</H2>");
  } else {
    status = RunWebSearch(cgi, options, page_size, sink);
  }
  if (status.ok()) return status;
  if (EndsTheRequest(status)) return status;
  // The visitor learns the number and what kind of failure it was; which
  // file or which engine message is for the server's error log only.
  cgi.LogError("error #" + std::to_string(status.number()) + ": " + status.description());
  if (MaySetupFault(status)) {
    const char* named = std::getenv("QUORVEL_REGISTRY");
    for (const std::string& line :
         SetupReport(store, named != nullptr && *named != '\0', options,
                     platform::FileSystem::Default(), status)) {
      cgi.LogError(line);
    }
  }
  // The page ends here, after whatever of the result page was written.
  WriteLines(cgi, {
      "<H2>There was a problem:</H2>",
      "VB reports: <CODE>" + HtmlEscape(PublicDescription(status)) + " (error #" +
          std::to_string(status.number()) + ")</CODE><H3>Best Guess:",
      "Programmer error: Unknown selector in POST exception handler.",
      "</H3>",
  });
  return Status();
}

// An address option that may not go into a page (IsPageAddress) is used as
// if it were empty, and the error log says so.
void DropRefusedAddresses(const CgiFramework& cgi, WebSearchOptions* options) {
  const std::pair<const char*, std::string*> addresses[] = {
      {schema::kOptHttp, &options->http}, {schema::kOptBackground, &options->background}};
  for (const auto& [name, value] : addresses) {
    if (IsPageAddress(*value)) continue;
    cgi.LogError(RefusedAddressOptionText(name));
    value->clear();
  }
}

}  // namespace

namespace {

// The text of `name` in `values`: "" unless it is text that fits the data
// buffer of a registry read.
std::string RegistryText(const platform::RegFileKey& values, std::string_view name) {
  const platform::RegistryValue* value = platform::FindValue(values, name);
  if (value == nullptr || value->type != platform::RegistryType::kString) return "";
  if (value->DataSize() > kRegistryBufferSize) return "";
  return value->text;
}

}  // namespace

std::string ReadRegistryString(const platform::RegistryStore& store, std::uint32_t root_key,
                               std::string_view key_path, std::string_view value_name) {
  const std::optional<platform::RootKey> root = platform::RootKeyFromHandle(root_key);
  if (!root) return "";
  platform::RegFileKey values;
  if (!store.ReadKey(*root, key_path, &values).ok()) return "";
  return RegistryText(values, value_name);
}

WebSearchOptions ReadWebSearchOptions(const platform::RegistryStore& store) {
  // One read of the file for every option (a failed read gives them all
  // empty, as each read on its own would).
  platform::RegFileKey values;
  (void)store.ReadKey(platform::RootKey::kCurrentUser, kWebOptionsKey, &values);
  WebSearchOptions options;
  options.database = RegistryText(values, schema::kOptDatabase);
  options.http = RegistryText(values, schema::kOptHttp);
  options.background = RegistryText(values, schema::kOptBackground);
  options.text = RegistryText(values, schema::kOptText);
  options.utf8 = platform::IsUnicodeLettersOption(RegistryText(values, schema::kOptLetters));
  options.page_size = RegistryText(values, schema::kOptPageSize);
  return options;
}

std::string Selector(std::string_view logical_path) {
  // substr(1) throws on an empty view, hence the test; for "/" it is valid and gives "".
  return logical_path.empty() ? "" : platform::UpperCase(logical_path.substr(1));
}

Status HandleRequest(CgiFramework& cgi, const platform::RegistryStore& store) {
  const std::string selector = Selector(cgi.request().logical_path);
  WebSearchOptions options = ReadWebSearchOptions(store);
  DropRefusedAddresses(cgi, &options);
  if (IsRefusedPageSize(options.page_size)) cgi.LogError(RefusedPageSizeText(options.page_size));
  const std::size_t page_size = PageSizeOf(options.page_size);
  const LineSink sink = [&cgi](std::string_view line) {
    cgi.WriteResponseLine(line);
    return Status();
  };

  cgi.WriteResponseHead();
  (void)WritePageHead(options.background, sink, options.utf8);

  const std::string method = platform::UpperCase(cgi.request().request_method);
  if (method == "GET") {
    // Further result pages are links: a GET that carries the search.
    if (page_size > 0 && selector == "SEARCH" && IsSearchGet(cgi.request())) {
      if (Status status = TakeQueryFields(&cgi.request()); !status.ok()) return status;
      return HandleSearchPost(cgi, selector, store, options, page_size, sink);
    }
    ServeSearchForm(cgi, selector, options.utf8, sink);
    return Status();
  }
  if (method == "POST") return HandleSearchPost(cgi, selector, store, options, page_size, sink);
  cgi.WriteResponseLine("<H2>Cannot do \"" + HtmlEscape(cgi.request().request_method) +
                        "\" method</H2>");
  return Status();
}

}  // namespace quorvel
