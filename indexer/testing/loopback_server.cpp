#include "indexer/testing/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorvel::testing {
namespace {

// Binds a new socket to 127.0.0.1 and a free port; stores the port.
int BindLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(std::string("bind 127.0.0.1: ") + std::strerror(error));
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

bool HasEmptyLine(const std::string& text) {
  // Accepts line ends with or without a carriage return. Callers pass all the text so far, so an
  // empty line split over two reads is still found.
  return text.find("\r\n\r\n") != std::string::npos || text.find("\n\n") != std::string::npos;
}

}  // namespace

Reply Reply::Pieces(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  Reply reply;
  reply.kind = Kind::kPieces;
  reply.pieces = std::move(pieces);
  reply.gap = gap;
  return reply;
}

// Cuts the text into pieces of `size` bytes, the last one possibly shorter: 10 bytes at size 4
// give 4, 4 and 2. `size` must be at least 1, as it is also the loop's step.
Reply Reply::Chopped(const std::string& text, size_t size, std::chrono::milliseconds gap) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return Pieces(std::move(pieces), gap);
}

Reply Reply::CloseAtOnce() {
  Reply reply;
  reply.kind = Kind::kCloseAtOnce;
  return reply;
}

Reply Reply::NeverAnswer() {
  Reply reply;
  reply.kind = Kind::kNeverAnswer;
  return reply;
}

Reply Reply::EndlessWords() {
  Reply reply;
  reply.kind = Kind::kEndlessWords;
  return reply;
}

LoopbackServer::LoopbackServer(Reply fallback) : fallback_(std::move(fallback)) {
  listen_fd_ = BindLoopback(&port_);
  if (::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  }
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  // Started last, because the thread uses the listening socket and the stop pipe straight away.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  // A closed write end makes the read end readable for every waiting thread.
  ::close(stop_pipe_[1]);
  // The acceptor is joined first: it alone adds to connections_, so the list no longer changes
  // while the loop below walks it. The descriptors are closed after that, when no thread can still
  // be polling them.
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(stop_pipe_[0]);
  ::close(listen_fd_);
}

std::string LoopbackServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

// Replaces an earlier reply for the same path. The path is written without its leading slash, as
// ReplyFor cuts it out of the request.
void LoopbackServer::Route(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(reply);
}

// Returns a copy with one entry per accepted connection, in order of acceptance; a connection from
// which nothing was read has an empty entry.
std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t LoopbackServer::Finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

bool LoopbackServer::WaitFinished(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before waiting, so a count already reached returns true at once; false
  // means the time ran out first.
  return changed_.wait_for(lock, timeout, [&] { return finished_ >= count; });
}

// Returns 1 when `fd` has data or has been closed, 0 on a timeout or an interrupted wait, and -1
// when the server is stopping or poll fails. Stopping wins even if `fd` has data too.
int LoopbackServer::WaitReadable(int fd, std::chrono::milliseconds timeout) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (fds[1].revents != 0) return -1;
  return fds[0].revents != 0 ? 1 : 0;
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    const int ready = WaitReadable(listen_fd_, std::chrono::milliseconds(1000));
    if (ready < 0) return;
    if (ready == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the thread is stored, so the slot number matches the entry just added; the new
    // thread waits at its first lock until then.
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t slot = requests_.size();
    requests_.emplace_back();
    connections_.emplace_back([this, fd, slot] { Serve(fd, slot); });
  }
}

// The key is everything between "GET /" and the end of the line: "GET /a b" looks up "a b", and a
// protocol version on the line would be part of it. Any other request looks up the empty path.
Reply LoopbackServer::ReplyFor(const std::string& request) const {
  std::string path;
  if (request.rfind("GET /", 0) == 0) {
    const size_t end = request.find_first_of("\r\n", 5);
    path = request.substr(5, end == std::string::npos ? std::string::npos : end - 5);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const auto route = routes_.find(path);
  return route != routes_.end() ? route->second : fallback_;
}

void LoopbackServer::Serve(int fd, size_t slot) {
  // Closes the socket before counting, so whoever sees the new count knows that the connection is
  // already closed.
  auto finish = [&] {
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    changed_.notify_all();
  };
  // Returns a copy of all the text received so far, which the caller can search without the lock.
  // The entry is reached by index because its string may move when another connection is added.
  auto record = [&](const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_[slot].append(data, size);
    return requests_[slot];
  };

  bool close_at_once;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without routes no request could change the outcome, so the socket is closed unread. Once a
    // route exists, the request has to be read first to choose the reply.
    close_at_once = fallback_.kind == Reply::Kind::kCloseAtOnce && routes_.empty();
  }
  if (close_at_once) {
    finish();
    return;
  }

  // Read the request up to its empty line (or until the client stops).
  std::string request;
  char buffer[4096];
  bool client_closed = false;
  while (!HasEmptyLine(request)) {
    const int ready = WaitReadable(fd, std::chrono::milliseconds(5000));
    if (ready < 0) {
      finish();
      return;
    }
    if (ready == 0) break;  // the client says no more
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      // The reply is still looked up below, but its sending loops do not run.
      client_closed = true;
      break;
    }
    request = record(buffer, static_cast<size_t>(got));
  }
  const Reply reply = ReplyFor(request);

  switch (reply.kind) {
    case Reply::Kind::kCloseAtOnce:
      break;
    case Reply::Kind::kPieces:
      for (size_t i = 0; i < reply.pieces.size() && !client_closed; ++i) {
        // Serves as a pause between pieces that a stopping server cuts short; there is none before
        // the first piece.
        if (i > 0 && reply.gap.count() > 0 && WaitReadable(stop_pipe_[0], reply.gap) < 0) break;
        const std::string& piece = reply.pieces[i];
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
      }
      break;
    case Reply::Kind::kEndlessWords: {
      std::string words;
      unsigned long long next = 0;
      while (!client_closed) {
        while (words.size() < 4096) {
          words += 'q';
          // Writes the counter in base 26, lowest digit first and at least three letters long, so
          // words do not repeat: 0 gives "qaaa", 1 "qbaa", 26 "qaba" and 17576 "qaaab".
          for (unsigned long long rest = next, i = 0; i < 3 || rest > 0; rest /= 26, ++i) {
            words += static_cast<char>('a' + rest % 26);
          }
          words += ' ';
          ++next;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0) break;
        if ((fds[0].revents & POLLOUT) == 0) continue;
        // Does not block, so a client that stops reading cannot keep this thread from noticing the
        // stop pipe.
        const ssize_t sent = ::send(fd, words.data(), words.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        // Keeps the unsent rest, so a partial send neither loses nor repeats letters.
        if (sent > 0) words.erase(0, static_cast<size_t>(sent));
      }
      break;
    }
    case Reply::Kind::kNeverAnswer:
      // Keep reading (and recording) until the client gives up or the server stops.
      while (!client_closed) {
        const int ready = WaitReadable(fd, std::chrono::milliseconds(1000));
        if (ready < 0) break;
        if (ready == 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        record(buffer, static_cast<size_t>(got));
      }
      break;
  }
  finish();
}

// Gives a port that was free a moment ago and has no listener from here, for tests of refused
// connections. It is not reserved: another socket may take it later.
int ClosedLoopbackPort() {
  int port = 0;
  const int fd = BindLoopback(&port);
  ::close(fd);
  return port;
}

}  // namespace quorvel::testing
