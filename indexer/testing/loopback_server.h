// Test-only: a TCP server on 127.0.0.1 (a free port the system picks) that
// records the exact bytes each connection sends and answers with a scripted
// reply. It runs on threads of its own, so it serves while the test's thread
// waits in its event loop, and it never connects anywhere itself.
//
// A connection's request is read until it holds an empty line ("\r\n\r\n" or
// "\n\n") or the client stops sending; then the reply for the request's path
// is played. The path is the text after "GET /" up to the first CR or LF.
#ifndef QUORVEL_INDEXER_TESTING_LOOPBACK_SERVER_H_
#define QUORVEL_INDEXER_TESTING_LOOPBACK_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

struct Reply {
  enum class Kind {
    kPieces,       // send the pieces one by one, `gap` apart, then close
    // Close without a reply: as soon as the connection is accepted, reading
    // nothing, when it is the fallback and no route is set; otherwise once
    // the request has been read.
    kCloseAtOnce,
    kNeverAnswer,  // read the request, then hold the connection open and silent
    // Send distinct words ("qaaa qbaa qcaa ...") as fast as the client
    // takes them, until it closes the connection or the server stops.
    kEndlessWords,
  };
  Kind kind = Kind::kPieces;
  std::vector<std::string> pieces;
  std::chrono::milliseconds gap{0};

  static Reply Pieces(std::vector<std::string> pieces,
                      std::chrono::milliseconds gap = std::chrono::milliseconds(0));
  // `text` cut every `size` bytes, wherever that falls (inside words too).
  static Reply Chopped(const std::string& text, size_t size, std::chrono::milliseconds gap);
  static Reply CloseAtOnce();
  static Reply NeverAnswer();
  static Reply EndlessWords();
};

class LoopbackServer final {
 public:
  // Listens at once; `fallback` answers every path without a route of its own.
  explicit LoopbackServer(Reply fallback = Reply::Pieces({"hello"}));
  // Closes every connection and waits for the server's threads.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:" + port.
  std::string HostPort() const;

  // Answers requests for `path` (without the leading "/") with `reply`.
  void Route(const std::string& path, Reply reply);

  // The bytes received on each connection so far, in order of acceptance.
  std::vector<std::string> Requests() const;
  // The number of connections that have ended on the server's side.
  size_t Finished() const;
  // Waits up to `timeout` until `count` connections have ended; true if they did.
  bool WaitFinished(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void AcceptLoop();
  void Serve(int fd, size_t slot);
  Reply ReplyFor(const std::string& request) const;
  // Waits up to `timeout` for `fd` to become readable or the server to stop.
  // Returns 1 when readable, 0 on timeout, -1 when stopping.
  int WaitReadable(int fd, std::chrono::milliseconds timeout) const;

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Reply fallback_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
  size_t finished_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that was free a moment ago and on which nothing
// listens now (bound, then closed): connecting to it is refused.
int ClosedLoopbackPort();

}  // namespace quorvel::testing

#endif  // QUORVEL_INDEXER_TESTING_LOOPBACK_SERVER_H_
