#include "common/html_escape.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(HtmlEscapeTest, WritesTheFourMarkupCharactersAsEntities) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain words", "plain words"},
      // An attribute value cannot be closed, nor a tag opened.
      {"\"><script>", "&quot;&gt;&lt;script&gt;"},
      // An existing entity is escaped again: the text is shown as typed.
      {"a&amp;b", "a&amp;amp;b"},
      // The apostrophe and 8-bit bytes stay.
      {"o'clock caf\xe9", "o'clock caf\xe9"},
      {"&", "&amp;"},
      {"a<", "a&lt;"},
      {">>b", "&gt;&gt;b"},
      {std::string_view("x\0\"y", 4), std::string_view("x\0&quot;y", 9)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlEscape(c.text), c.escaped) << "text \"" << c.text << '"';
    std::string appended = "<b>";
    AppendHtmlEscaped(c.text, &appended);
    EXPECT_EQ(appended, "<b>" + std::string(c.escaped));
  }
}

}  // namespace
}  // namespace quorvel
