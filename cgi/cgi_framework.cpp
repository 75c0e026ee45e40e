/*
 * Turns a request's outcome into response lines and error log entries. A failure takes two routes:
 * the full number and description go to the log, while the page gets the text from ErrorMessage.
 * The immediate error response and the one prepared for the deadline both come from
 * ErrorResponseLines, so they share one layout; the first goes through the output, the second is
 * built as one string beforehand.
 */
#include "cgi/cgi_framework.h"

#include "cgi/public_error.h"
#include "cgi/request_limits.h"

namespace quorvel {

void CgiFramework::WriteResponseHead() {
  WriteResponseLine(kContentTypeLine);
  WriteResponseLine("X-CGI-prog: TORVAK Davaderira v.01 (VB4/32)");
  WriteResponseLine("");
}

std::string CgiFramework::FormatHttpDate(const std::tm& local_time) const {
  // The qualifier is needed: the member of the same name would otherwise hide the free function.
  return quorvel::FormatHttpDate(local_time, request_.gmt_offset_seconds);
}

namespace {

std::string FullErrorText(const platform::Status& failure) {
  return "error #" + std::to_string(failure.number()) + ": " + failure.description();
}

}  // namespace

platform::Status CgiFramework::WriteErrorResponse(const platform::Status& failure) {
  // Lines already buffered must go first, or the error page would follow a half-written normal
  // response.
  output_.Discard();
  LogError(FullErrorText(failure));
  for (const std::string& line :
       ErrorResponseLines(request_, ErrorMessage(failure), FormatHttpDate(Now()), interface_)) {
    WriteResponseLine(line);
  }
  return output_.Close();
}

std::string CgiFramework::ErrorResponseText(const platform::Status& failure,
                                            const std::tm& local_time) const {
  std::string text;
  for (const std::string& line : ErrorResponseLines(request_, ErrorMessage(failure),
                                                    FormatHttpDate(local_time), interface_)) {
    text += line;
    // This text does not pass through WriteResponseLine, so the line ends are added here.
    text += "\r\n";
  }
  return text;
}

void CgiFramework::LogError(std::string_view text) const {
  WriteErrorLog(*error_files_, error_fd_, text);
}

void WriteErrorLog(platform::FileSystem& files, int fd, std::string_view text) {
  std::string line = "CGIQuorvel: ";
  line += text;
  line += '\n';
  (void)files.OpenDescriptor(fd, "standard error")->Append(line);
}

void CgiFramework::PrepareDeadlineResponse(std::chrono::milliseconds remaining) {
  if (!output_.is_open()) return;
  std::tm at = Now();
  std::time_t when = std::mktime(&at);
  // If mktime cannot convert the time, the response keeps the present time as its date. Otherwise
  // whole seconds are added, so 2500 ms moves it by 2 s, and localtime_r carries over midnight or
  // a clock change.
  if (when != static_cast<std::time_t>(-1)) {
    when += static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
    localtime_r(&when, &at);
  }
  const platform::Status failure = platform::Status::Failure(
      platform::kRequestTooLong, "the request took longer than " +
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              remaining)
                                              .count()) +
                           " ms");
  // The log line is complete here, so its prefix must stay the same as in WriteErrorLog.
  SetDeadlineResponse(output_.fd(), ErrorResponseText(failure, at),
                      "CGIQuorvel: " + FullErrorText(failure) + "\n");
}

}  // namespace quorvel
