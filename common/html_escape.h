// Escaping of text placed into an HTML page.
#ifndef QUORVEL_COMMON_HTML_ESCAPE_H_
#define QUORVEL_COMMON_HTML_ESCAPE_H_

#include <string>
#include <string_view>

namespace quorvel {

// Returns `text` with &, <, > and " written as &amp; &lt; &gt; &quot;, so it
// can stand in element content and inside a double-quoted attribute value.
// Every other byte is kept as it is.
std::string HtmlEscape(std::string_view text);

// Appends HtmlEscape(text) to *out.
void AppendHtmlEscaped(std::string_view text, std::string* out);

}  // namespace quorvel

#endif  // QUORVEL_COMMON_HTML_ESCAPE_H_
