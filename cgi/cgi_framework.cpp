#include "cgi/cgi_framework.h"

namespace quorvel {

void CgiFramework::WriteResponseHead() {
  WriteResponseLine("Content-type: text/html");
  WriteResponseLine("X-CGI-prog: TORVAK Davaderira v.01 (VB4/32)");
  WriteResponseLine("");
}

std::string CgiFramework::FormatHttpDate(const std::tm& local_time) const {
  return quorvel::FormatHttpDate(local_time, request_.gmt_offset_seconds);
}

platform::Status CgiFramework::WriteErrorResponse(const platform::Status& failure) {
  output_.Discard();
  for (const std::string& line :
       ErrorResponseLines(request_, ErrorMessage(failure), FormatHttpDate(Now()), interface_)) {
    WriteResponseLine(line);
  }
  return output_.Close();
}

}  // namespace quorvel
