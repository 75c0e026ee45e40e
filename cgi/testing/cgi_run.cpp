/*
 * Runs the search program on one request and gathers its exit code, output and error text in a
 * CgiRun, by either of two routes. RunInProcess calls the program's entry function directly and
 * gives it temporary files as its three descriptors. RunProgram spawns the built binary and
 * exchanges the same streams with it over pipes. Once a run has finished, both cut the output into
 * lines the same way.
 */
#include "cgi/testing/cgi_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "cgi/cgi_program.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::testing {
namespace {

std::string ReadAll(std::FILE* file) {
  std::string text;
  // Writes made through the file's descriptor move the offset this stream shares, so without going
  // back to the start nothing would be read.
  std::rewind(file);
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  return text;
}

}  // namespace

std::tm FixedLocalTime() {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  // Months count from 0, so 2 is March; weekdays count from Sunday as 0, so the 2 below is
  // Tuesday.
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_wday = 2;
  t.tm_hour = 10;
  return t;
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\n\r\nb" gives "a", "" and "b"; after "a\r\n" start equals the size, so no empty line
  // follows.
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

CgiRun RunInProcess(const std::vector<std::string>& arguments, const Environment& environment,
                    const std::string& output_file, const std::string& body,
                    platform::FileSystem& files) {
  std::FILE* input = std::tmpfile();
  std::FILE* output = std::tmpfile();
  std::FILE* error = std::tmpfile();
  std::fwrite(body.data(), 1, body.size(), input);
  // The program reads the descriptor, not this stream, so the body must leave the stdio buffer and
  // the offset return to 0 before the run.
  std::fflush(input);
  std::rewind(input);

  ProgramStart start;
  start.arguments = arguments;
  start.environment = environment;
  start.input_fd = fileno(input);
  start.output_fd = fileno(output);
  start.error_fd = fileno(error);
  start.clock = FixedLocalTime;
  start.files = &files;

  CgiRun run;
  run.exit_code = RunCgiProgram(start);
  // A named output file that does not exist afterwards leaves output and lines empty.
  if (output_file.empty()) {
    run.output = ReadAll(output);
  } else if (std::filesystem::is_regular_file(output_file)) {
    run.output = Slurp(output_file);
  }
  run.error = ReadAll(error);
  run.lines = CrLfLines(run.output);
  std::fclose(input);
  std::fclose(output);
  std::fclose(error);
  return run;
}

std::string ProgramPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "CGIQuorvel").string();
}

CgiRun RunProgram(const std::vector<std::string>& arguments, const Environment& environment,
                  const std::string& body, bool hold_input_open,
                  const std::vector<std::string>& launcher) {
  // The program may end without reading its input; writing to it must not
  // kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  CgiRun run;
  // Close-on-exec keeps these six descriptors out of the child, which gets only the copies on 0, 1
  // and 2. Otherwise it would hold a write end of its own input and never see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv_text = launcher;
  argv_text.push_back(ProgramPath());
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  const std::string program = argv_text.front();
  // These pointers lead into the strings of argv_text, which must not change until the spawn; envp
  // depends on env_text likewise.
  std::vector<char*> argv;
  for (std::string& word : argv_text) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const NamedValue& variable : environment) {
    env_text.push_back(variable.name + "=" + variable.value);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent gives up the child's pipe ends, since its own copies of the write ends would keep
  // the reads below from ever reaching end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    run.error = "posix_spawn " + program + " failed";
    return run;
  }

  std::size_t written = 0;
  int to_child = in[1];
  int held = -1;  // the input once written, while it is held open
  const auto done_writing = [&] {
    if (hold_input_open) {
      held = to_child;
    } else {
      ::close(to_child);
    }
    to_child = -1;
  };
  if (body.empty()) done_writing();
  bool out_open = true, err_open = true;
  // Only the end of both output pipes finishes the loop normally; an unsent rest of the body does
  // not prolong it.
  while (out_open || err_open) {
    pollfd fds[3];
    int count = 0;
    if (out_open) fds[count++] = {out[0], POLLIN, 0};
    if (err_open) fds[count++] = {err[0], POLLIN, 0};
    if (to_child >= 0) fds[count++] = {to_child, POLLOUT, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // that then returns 0 clears its flag.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        const ssize_t n = ::write(to_child, body.data() + written, body.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A failed write, as when the child has closed its input, drops the rest of the body.
        if (n < 0 || written == body.size()) done_writing();
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      std::string& target = fds[i].fd == out[0] ? run.output : run.error;
      if (n > 0) {
        target.append(chunk, static_cast<std::size_t>(n));
      } else {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  if (held >= 0) ::close(held);
  ::close(out[0]);
  ::close(err[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  run.exit_code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.lines = CrLfLines(run.output);
  return run;
}

}  // namespace quorvel::testing
