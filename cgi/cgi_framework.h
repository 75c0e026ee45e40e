// The request and response of one web request: what a request handler
// reads (the request record, its form fields, the clock) and how it writes
// (response lines, the normal response head, the error response).
//
// One CgiFramework serves one request in one process. Handlers write only
// through WriteResponseLine; the framework decides where the lines go.
#ifndef QUORVEL_CGI_CGI_FRAMEWORK_H_
#define QUORVEL_CGI_CGI_FRAMEWORK_H_

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "cgi/cgi_request.h"
#include "cgi/error_response.h"
#include "cgi/http_date.h"
#include "cgi/response_output.h"
#include "platform/status.h"

namespace quorvel {

class CgiFramework final {
 public:
  CgiFramework(CgiInterface interface, LocalClock clock)
      : interface_(interface), clock_(std::move(clock)) {}
  CgiFramework(const CgiFramework&) = delete;
  CgiFramework& operator=(const CgiFramework&) = delete;

  CgiInterface interface() const { return interface_; }
  CgiRequest& request() { return request_; }
  const CgiRequest& request() const { return request_; }
  ResponseOutput& output() { return output_; }

  // The present local date and time.
  std::tm Now() const { return clock_(); }

  // Writes `text` and a carriage return and line feed to the response.
  void WriteResponseLine(std::string_view text) { output_.WriteLine(text); }

  // Writes the head of a normal response: kContentTypeLine,
  // "X-CGI-prog: TORVAK Davaderira v.01 (VB4/32)" and an empty line. It
  // holds no status line: the server completes the response.
  void WriteResponseHead();

  // See GetFormField and HasFormField in cgi_request.h.
  platform::Status GetFormField(std::string_view name, std::string* value) const {
    return quorvel::GetFormField(request_, name, value);
  }
  bool HasFormField(std::string_view name) const {
    return quorvel::HasFormField(request_, name);
  }

  // `local_time` as the HTTP date of this request's server: minus its
  // "GMT Offset" (see FormatHttpDate in http_date.h).
  std::string FormatHttpDate(const std::tm& local_time) const;

  // Replaces everything written so far by the error response for `failure`
  // and closes the output. The page shows the failure's number and its
  // public description (cgi/public_error.h); the full description goes to
  // the error log. Fails only when the output cannot be written; nothing
  // more can be reported then.
  platform::Status WriteErrorResponse(const platform::Status& failure);

  // The error response for `failure` as it goes out, line ends included,
  // dated `local_time`.
  std::string ErrorResponseText(const platform::Status& failure, const std::tm& local_time) const;

  // Writes "CGIQuorvel: " + `text` and a line feed to the error log (the
  // server keeps the program's standard error there).
  void LogError(std::string_view text) const;
  // The error log is the descriptor `fd`, written through `files`.
  void set_error_fd(int fd, platform::FileSystem& files = platform::FileSystem::Default()) {
    error_fd_ = fd;
    error_files_ = &files;
  }

  // Prepares what the request's deadline writes when it passes: the error
  // response for kRequestTooLong with what is known of the request so far,
  // dated when the deadline falls. Does nothing while no output is open.
  void PrepareDeadlineResponse(std::chrono::milliseconds remaining);

 private:
  CgiInterface interface_;
  LocalClock clock_;
  CgiRequest request_;
  ResponseOutput output_;
  int error_fd_ = 2;
  platform::FileSystem* error_files_ = &platform::FileSystem::Default();
};

// Writes "CGIQuorvel: " + `text` and a line feed to the descriptor `fd`
// through `files`. The error log is the last resort: a failing write leaves
// nothing to do.
void WriteErrorLog(platform::FileSystem& files, int fd, std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_CGI_CGI_FRAMEWORK_H_
