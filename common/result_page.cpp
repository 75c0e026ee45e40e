#include "common/result_page.h"

#include <cstdio>
#include <ctime>

#include "common/html_escape.h"
#include "common/schema.h"
#include "common/url_paths.h"

namespace quorvel {
namespace {

constexpr char kRowStart[] = "<tr><td align=center>";
constexpr char kRowEnd[] = "</a></td></tr>";

// The row's text up to its link target, which comes next, escaped.
void BeginRow(std::string* row) {
  row->assign(kRowStart);
  row->append("<A HREF=\"");
}

// The rest of the row after its link target.
void EndRow(std::string_view label, std::string* row) {
  row->append("\">");
  AppendHtmlEscaped(label, row);
  row->append(kRowEnd);
}

void Row(std::string_view href, std::string_view label, std::string* row) {
  BeginRow(row);
  AppendHtmlEscaped(href, row);
  EndRow(label, row);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

platform::Status WriteAll(const std::vector<std::string>& lines, const LineSink& sink) {
  for (const std::string& line : lines) {
    platform::Status status = sink(line);
    if (!status.ok()) return status;
  }
  return platform::Status();
}

std::string_view WithoutDocumentRoot(std::string_view path, std::string_view text) {
  if (!text.empty() && path.substr(0, text.size()) == text) return path.substr(text.size());
  return path;
}

}  // namespace

std::string StripDocumentRoot(std::string_view path, std::string_view text) {
  return std::string(WithoutDocumentRoot(path, text));
}

platform::Status LinkRow(std::string_view reference, std::string_view http,
                         std::string_view text, std::string* row) {
  if (http.empty()) {
    Row(reference, reference, row);
    return platform::Status();
  }
  // Only a reference that is a web address (a page the link check fetched)
  // is one: a local path that merely holds "http" ("library/http.client.html")
  // would link to "http:///".
  if (IsWebAddress(reference)) {
    const std::string target = UrlHost(reference) + "/" + StripTagClose(UrlPath(reference));
    Row("http://" + target, target, row);
    return platform::Status();
  }
  if (EndsWith(reference, "url")) {
    std::string url;
    platform::Status status = ReadUrlShortcut(std::string(text), std::string(reference), &url);
    if (!status.ok()) return status;
    if (IsWebAddress(url)) {
      Row(url, StripUrlSuffix(FileNamePart(reference)), row);
      return platform::Status();
    }
    // Any other address (javascript:, data:, file:, none) never enters the
    // page: the shortcut is listed as the local document it is.
  }
  // The link is `http` and the path below the root, percent-encoded with
  // "/" for "\\" (which leaves nothing in it to escape); the label is the
  // file name. Written straight into the row: a page can list thousands.
  BeginRow(row);
  AppendHtmlEscaped(http, row);
  AppendLinkPath(WithoutDocumentRoot(reference, text), row);
  EndRow(FileNamePart(reference), row);
  return platform::Status();
}

std::string FormStartLine(std::string_view action, bool utf8) {
  return "<FORM METHOD=\"POST\" ACTION=\"" + HtmlEscape(action) + "\"" +
         (utf8 ? " ACCEPT-CHARSET=\"UTF-8\">" : ">");
}

platform::Status WritePageHead(std::string_view background, const LineSink& sink, bool utf8) {
  return WriteAll({std::string(utf8 ? "<html><head><meta charset=\"UTF-8\">" : "<html><head>") +
                       "<title>Search Result DiveziVuzodAredor</title></head>",
                   "<body background=\"" + HtmlEscape(background) + "\">"},
                  sink);
}

platform::Status WriteResultHeading(const std::vector<std::string>& SearchWords,
                                    const ResultPageSettings& settings, const LineSink& sink) {
  std::string words;
  for (const std::string& word : SearchWords) words += HtmlEscape(word) + " ";
  if (settings.web) words += settings.web->exact_match ? " (exact match)" : " (no exact match)";
  // The apostrophe opened on the first line is never closed.
  return WriteAll({"<H2>Search Result for '", words + ":</H2><center><table>"}, sink);
}

platform::Status WriteResultEnd(const ResultPageSettings& settings, const LineSink& sink) {
  std::vector<std::string> lines = {"</table></center>"};
  if (settings.web) {
    const WebPageParts& web = *settings.web;
    lines.push_back(FormStartLine(web.action, settings.utf8));
    lines.push_back("<hr><H3>Search again..</h3>");
    lines.push_back("<INPUT TYPE=TEXT VALUE=\"" + HtmlEscape(web.search_text) +
                    "\" NAME=\"dZoeken\"><BR>");
    lines.push_back(
        "Exact Match? <INPUT NAME=\"exactmatch\" TYPE=CHECKBOX VALUE=\"false\"><br>");
    lines.push_back("<INPUT TYPE=SUBMIT VALUE=\"Search..\">");
    lines.push_back("</FORM>");
  }
  platform::Status status = WriteAll(lines, sink);
  if (!status.ok()) return status;
  return WriteFooter(settings.date, sink);
}

std::string HomePageLine() {
  const std::string address = HtmlEscape(schema::kHomePage);
  return "<A HREF=\"" + address + "\">" + address + "</a>";
}

platform::Status WriteFooter(std::string_view date, const LineSink& sink) {
  return WriteAll({"<hr><br>", HomePageLine(), std::string(date), "</BODY></HTML>"}, sink);
}

std::string FormatDate(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", day, month, year);
  return text;
}

std::string TodayDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace quorvel
