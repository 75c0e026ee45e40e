#include "cgi/cgi_program.h"

#include <unistd.h>

#include <string_view>

#include "cgi/cgi_framework.h"
#include "cgi/profile_request.h"
#include "cgi/web_search.h"
#include "platform/ini_profile.h"
#include "platform/registry_store.h"

namespace quorvel {
namespace {

using platform::Status;

void Complain(int fd, std::string_view text) {
  std::string line = "CGIQuorvel: ";
  line += text;
  line += '\n';
  // Standard error is the last resort; a failing write leaves nothing to do.
  (void)!::write(fd, line.data(), line.size());
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The first word of the command line, "" when it holds only spaces. The
// shell has cut the command line into words already, so a word keeps any
// space quoted into it (a profile path with a space still works).
std::string FirstWord(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    const std::string_view word = TrimSpaces(argument);
    if (!word.empty()) return std::string(word);
  }
  return "";
}

// Handles the request that `cgi` holds after `read` (the outcome of
// reading it) and closes the output.
int Serve(CgiFramework& cgi, Status read, const ProgramStart& start) {
  Status status = read;
  if (status.ok()) status = HandleRequest(cgi, platform::RegistryStore::FromEnvironment());
  const Status written = status.ok() ? cgi.output().Close() : cgi.WriteErrorResponse(status);
  if (!written.ok()) {
    Complain(start.error_fd, written.description());
    return 1;
  }
  return 0;
}

}  // namespace

int RunCgiProgram(const ProgramStart& start) {
  if (FindVariable(start.environment, "GATEWAY_INTERFACE") != nullptr) {
    CgiFramework cgi(CgiInterface::kStandard, start.clock);
    cgi.output().UseDescriptor(start.output_fd);
    const Status read = ReadStandardRequest(start.environment, start.input_fd,
                                            start.clock().tm_gmtoff, &cgi.request());
    return Serve(cgi, read, start);
  }

  const std::string profile_path = FirstWord(start.arguments);
  if (profile_path.empty()) {
    // Started by hand: there is no server to answer, only a person to tell.
    Complain(start.error_fd, std::string(kStartedByHandTitle) + ": " + kStartedByHandText);
    return 0;
  }

  CgiFramework cgi(CgiInterface::kWindows, start.clock);
  Status read;
  {
    platform::IniProfile profile;
    read = platform::IniProfile::Load(profile_path, &profile);
    if (!read.ok()) {
      Complain(start.error_fd, read.description());
      return 1;
    }
    read = ReadProfileRequest(
        profile, [&cgi](const std::string& path) { return cgi.output().OpenFile(path); },
        &cgi.request());
  }
  if (!cgi.output().is_open()) {
    Complain(start.error_fd, read.description());
    return 1;
  }
  return Serve(cgi, read, start);
}

}  // namespace quorvel
