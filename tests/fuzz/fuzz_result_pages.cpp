// The parts of a result page under the `pagesize` option that take text
// from outside: a document's title and context line (from its file, which
// anyone who can place a file on the site writes), the search text, and the
// page number and option from the request and the store. Besides crashes
// this checks that nothing of those texts reaches the page as markup (every
// "<" on the page opens one of the page's own tags), that a title and a
// context line keep their bounds, and that the page chosen as the rows go
// by is the page of the whole ranking.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/result_pages.h"
#include "common/search_words.h"
#include "platform/ascii_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The tags the page writes itself; anything else after a "<" came from outside.
constexpr std::string_view kOwnTags[] = {
    "H2>", "/H2>", "p align=center>", "/p>", "center>", "/center>", "table ", "/table>",
    "tr>", "/tr>", "td align=left>", "/td>", "A HREF=\"", "/A>", "/a>", "b>", "/b>", "br>",
    "small>", "/small>", "FORM ", "/FORM>", "hr>", "H3>", "/h3>", "INPUT ", "BR>", "/BODY>",
    "/HTML>"};

void CheckMarkup(std::string_view line) {
  for (std::size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
    const std::string_view rest = line.substr(at + 1);
    bool own = false;
    for (const std::string_view tag : kOwnTags) own = own || rest.substr(0, tag.size()) == tag;
    QUORVEL_FUZZ_CHECK(own, "markup from outside on the page");
  }
}

// No markup at all: what a title or context shows, our <b> marks removed.
void CheckText(std::string text) {
  for (const std::string_view mark : {"<b>", "</b>"}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
  }
  QUORVEL_FUZZ_CHECK(text.find_first_of("<>\"") == std::string::npos, "unescaped text");
}

void CheckSelection(FuzzedDataProvider& input) {
  const std::size_t scores = input.ConsumeIntegralInRange<std::size_t>(1, 4);
  const std::size_t page_size = input.ConsumeIntegralInRange<std::size_t>(1, 6);
  const std::int64_t page = input.ConsumeIntegralInRange<std::int64_t>(1, 20);
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 60);
  std::vector<std::pair<std::size_t, std::string>> rows;
  quorvel::PageSelection selection(page_size, page, scores);
  for (std::size_t i = 0; i < count; ++i) {
    rows.emplace_back(input.ConsumeIntegralInRange<std::size_t>(0, scores - 1), std::to_string(i));
    selection.Add(rows.back().first, rows.back().second);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  QUORVEL_FUZZ_CHECK(selection.total() == static_cast<std::int64_t>(count), "count");
  QUORVEL_FUZZ_CHECK(selection.page() >= 1 && selection.page() <= selection.pages(), "page range");
  const std::vector<std::string> shown = selection.Rows();
  const auto first = static_cast<std::size_t>(selection.first_rank());
  QUORVEL_FUZZ_CHECK(shown.size() == std::min(page_size, count - std::min(first, count)), "rows");
  for (std::size_t i = 0; i < shown.size(); ++i)
    QUORVEL_FUZZ_CHECK(shown[i] == rows[first + i].second, "not the page of the ranking");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string search_text = input.ConsumeRandomLengthString(200);
  const std::string page_text = input.ConsumeRandomLengthString(30);
  const std::string option = input.ConsumeRandomLengthString(12);
  const bool plain = input.ConsumeBool();
  CheckSelection(input);
  const std::string document = input.ConsumeRemainingBytesAsString();

  QUORVEL_FUZZ_CHECK(quorvel::RequestedPage(page_text) >= 1, "page below 1");
  QUORVEL_FUZZ_CHECK(quorvel::PageSizeOf(option) <= quorvel::kMaxPageSize, "page size");

  const std::string title = quorvel::DocumentTitle(document, plain);
  QUORVEL_FUZZ_CHECK(title.size() <= quorvel::kMaxTitleBytes, "title too long");
  const std::vector<std::string> words =
      quorvel::OrderSearchWords(quorvel::SplitSearchText(search_text), quorvel::WordOrder::kTyped);
  std::optional<std::string> context;  // by the letters a to z, which the page shows
  for (const auto letters :
       {quorvel::platform::LetterRule::kUnicode, quorvel::platform::LetterRule::kAsciiLetters}) {
    const quorvel::ContextFinder finder(quorvel::ContextTerms(words), letters);
    quorvel::VisibleText visible(plain);
    context.reset();
    std::string_view rest = document;
    while (!context && !rest.empty()) {
      const std::size_t end = rest.find_first_of("\r\n");
      context = finder.Line(visible.Line(rest.substr(0, end)));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (context) {
      CheckText(*context);
      QUORVEL_FUZZ_CHECK(context->find("<b>") != std::string::npos, "context without its word");
      if (letters == quorvel::platform::LetterRule::kUnicode) {
        QUORVEL_FUZZ_CHECK(quorvel::platform::IsValidUtf8(*context), "context not UTF-8");
      }
    }
  }

  quorvel::ResultPageSettings settings;
  settings.date = "01-01-2024";
  settings.web = quorvel::WebPageParts{plain, "/cgi-bin/CGIQuorvel" + search_text + "/SEARCH",
                                       search_text};
  quorvel::ResultPageFacts facts;
  facts.SearchWords = words;
  facts.total = 30;
  facts.pages = 3;
  facts.page = std::min<std::int64_t>(quorvel::RequestedPage(page_text), facts.pages);
  facts.first_rank = (facts.page - 1) * 10;
  quorvel::ResultPageRow row;
  row.href = row.address = "http://h/a.htm";
  row.title = title;
  row.size = static_cast<std::int64_t>(document.size());
  row.context = context;
  const quorvel::platform::Status written = quorvel::WriteResultPages(
      facts, {row}, settings, [&](std::string_view line) {
        CheckMarkup(line);
        return quorvel::platform::Status();
      });
  QUORVEL_FUZZ_CHECK(written.ok(), "page not written");
  return 0;
}
