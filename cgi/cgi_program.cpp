#include "cgi/cgi_program.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <string_view>

#include "cgi/cgi_framework.h"
#include "cgi/profile_request.h"
#include "cgi/public_error.h"
#include "cgi/request_limits.h"
#include "cgi/web_search.h"
#include "platform/ascii_text.h"
#include "platform/ini_profile.h"
#include "platform/registry_store.h"

namespace quorvel {
namespace {

using platform::Status;

// The first word of the command line, "" when it holds only spaces. The
// shell has cut the command line into words already, so a word keeps any
// space quoted into it (a profile path with a space still works).
std::string FirstWord(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    const std::string_view word = platform::Trim(argument, platform::kSpace);
    if (!word.empty()) return std::string(word);
  }
  return "";
}

// Runs `work`, turning memory that ran out into a failure the error
// response reports: under the memory ceiling an allocation fails like any
// other operation.
Status OutOfMemoryAsFailure(const std::function<Status()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Status::Failure(platform::kOutOfMemory, "out of memory: the request needed more than the "
                                         "memory ceiling allows");
  }
}

// Handles the request that `cgi` holds after `read` (the outcome of
// reading it) and closes the output.
int Serve(CgiFramework& cgi, Status read, const ProgramStart& start) {
  Status status = read;
  if (status.ok()) {
    status = OutOfMemoryAsFailure(
        [&cgi] { return HandleRequest(cgi, platform::RegistryStore::FromEnvironment()); });
  }
  const Status written = status.ok() ? cgi.output().Close() : cgi.WriteErrorResponse(status);
  if (!written.ok()) {
    WriteErrorLog(*start.files, start.error_fd, written.description());
    return 1;
  }
  return 0;
}

int RunWithinLimits(const ProgramStart& start);

}  // namespace

int RunCgiProgram(const ProgramStart& start) {
  if (!start.enforce_limits) return RunWithinLimits(start);
  const RequestLimits limits = RequestLimitsFrom(start.environment);
  if (Status ceiling = ApplyMemoryCeiling(limits.memory_bytes); !ceiling.ok()) {
    // The request is still served, only without the ceiling.
    WriteErrorLog(*start.files, start.error_fd, ceiling.description());
  }
  ArmDeadline(limits.deadline);
  const int exit_code = RunWithinLimits(start);
  DisarmDeadline();
  return exit_code;
}

namespace {

int RunWithinLimits(const ProgramStart& start) {
  const auto started = std::chrono::steady_clock::now();
  const auto remaining = [&start, started] {
    const RequestLimits limits = RequestLimitsFrom(start.environment);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    return std::max(limits.deadline - spent, std::chrono::milliseconds(0));
  };
  if (FindVariable(start.environment, "GATEWAY_INTERFACE") != nullptr) {
    CgiFramework cgi(CgiInterface::kStandard, start.clock);
    cgi.set_error_fd(start.error_fd, *start.files);
    cgi.output().UseDescriptor(start.output_fd);
    ReadStandardVariables(start.environment, start.clock().tm_gmtoff, &cgi.request());
    cgi.PrepareDeadlineResponse(remaining());
    const Status read = OutOfMemoryAsFailure([&] {
      return ReadStandardBody(start.environment, start.input_fd, &cgi.request(), *start.files);
    });
    cgi.PrepareDeadlineResponse(remaining());
    return Serve(cgi, read, start);
  }

  const std::string profile_path = FirstWord(start.arguments);
  if (profile_path.empty()) {
    // Started by hand: there is no server to answer, only a person to tell.
    WriteErrorLog(*start.files, start.error_fd,
                  std::string(kStartedByHandTitle) + ": " + kStartedByHandText);
    return 0;
  }

  CgiFramework cgi(CgiInterface::kWindows, start.clock);
  cgi.set_error_fd(start.error_fd, *start.files);
  Status read = OutOfMemoryAsFailure([&] {
    platform::IniProfile profile;
    Status status = platform::IniProfile::Load(profile_path, &profile);
    if (!status.ok()) return status;
    return ReadProfileRequest(
        profile,
        [&](const std::string& path) {
          Status opened = cgi.output().OpenFile(path);
          // What is read of the request so far names the program and its
          // server; the rest (the form) may still wait on a file.
          if (opened.ok()) cgi.PrepareDeadlineResponse(remaining());
          return opened;
        },
        &cgi.request(), *start.files);
  });
  if (!cgi.output().is_open()) {
    WriteErrorLog(*start.files, start.error_fd, read.description());
    return 1;
  }
  cgi.PrepareDeadlineResponse(remaining());
  return Serve(cgi, read, start);
}

}  // namespace

}  // namespace quorvel
