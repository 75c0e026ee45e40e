// The link check's TCP client: connects by dotted address or host name and
// port, sends text as it is, and reports the connection's progress as the
// signals Connect, SendReady, Receive, Close and Exception.
//
// Event contract, per connection:
//   Connect, SendReady (at once after Connect, and only then), any number of
//   Receive, then exactly one of Close (the peer ended the connection) or
//   Exception (an error: refused, unreachable, name not found, reset, or the
//   silence bound). No event follows Close or Exception, and no event is
//   raised from inside ConnectRequest: even an error the system reports at
//   once comes as an Exception from the event loop, after the call returned.
//   A request the socket cannot start at all (no peer, a port outside
//   1..65535, a dotted address that is not an IPv4 address, a connection still
//   in progress) is refused by ConnectRequest's Status and raises no event.
//
// Silence bound: a connection that is not open, or an open one from which
// nothing arrives, for `silence_bound` ends as an Exception with
// kTimedOut, so one dead server cannot hold the caller forever.
//
// Names are resolved by the system's resolver, except names under the
// reserved top-level domain "invalid", which never resolve and are answered
// "not found" without asking any name server. No proxy is used.
//
// Thread contract: lives on one thread with an event loop; signals are
// emitted on it, directly. Handlers may call Send and Abort, and may start a
// new connection from Close or Exception.
#ifndef QUORVEL_INDEXER_DSSOCKET_H_
#define QUORVEL_INDEXER_DSSOCKET_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/machine_addresses.h"
#include "platform/status.h"

class QHostAddress;
class QHostInfo;
class QTcpSocket;

namespace quorvel {

// The error codes of Exception and of refused requests are the socket
// numbers of platform/failure_numbers.h (kSocketBusy, kTimedOut, ...).

class dsSocket final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultSilenceBound{30000};
  // A Receive piece holds at most this many bytes. A handler that takes its
  // time over each piece (the link check indexes it) then never faces one of
  // megabytes, which could keep it busy past the silence bound, and a peer
  // that sends faster than the pieces are taken waits (TCP flow control)
  // instead of filling memory.
  static constexpr qint64 kReadBufferBytes = 256 * 1024;

  explicit dsSocket(QObject* parent = nullptr,
                    std::chrono::milliseconds silence_bound = kDefaultSilenceBound);
  ~dsSocket() override;  // ends a connection without events

  // The peer of the next ConnectRequest: the dotted address when it is not
  // empty, else the host name. Setting one leaves the other as it was.
  const std::string& remote_dot_address() const { return remote_dot_address_; }
  void set_remote_dot_address(std::string address) { remote_dot_address_ = std::move(address); }
  const std::string& remote_host() const { return remote_host_; }
  void set_remote_host(std::string host) { remote_host_ = std::move(host); }
  int remote_port() const { return remote_port_; }
  void set_remote_port(int port) { remote_port_ = port; }

  // Whether a peer whose address is internal (loopback, link-local,
  // private, unspecified, ...: IsInternalAddress) or one of the machine's
  // own addresses (IsOwnAddress, as `machine_addresses` lists them at the
  // connect request) may be connected to; allowed unless set otherwise. When
  // the machine's addresses cannot be listed, every peer is refused. When not allowed, a host name is resolved here,
  // before any connection, and is refused when any of its addresses is
  // internal; otherwise the connection goes to the first address it
  // resolved to, so no second lookup can answer differently. A refused peer
  // ends as an Exception with kInternalAddressRefused (a name that does not
  // resolve with kHostNotFound), after ConnectRequest has returned.
  void set_internal_addresses_allowed(bool allowed) { internal_allowed_ = allowed; }
  // The machine's addresses come from `addresses` (the system's unless set;
  // tests give a list). It must outlive the socket.
  void set_machine_addresses(platform::MachineAddresses& addresses) { machine_addresses_ = &addresses; }

  std::chrono::milliseconds silence_bound() const { return silence_bound_; }
  // Takes effect from the next ConnectRequest (tests shorten the bound).
  void set_silence_bound(std::chrono::milliseconds bound) { silence_bound_ = bound; }

  // Starts a connection to the peer and returns at once; the outcome comes
  // as events. Fails, raising no event, when the request cannot be started
  // (see the event contract above): number kSocketInvalidArgument or
  // kSocketBusy, the description naming the value.
  platform::Status ConnectRequest();

  // Queues `data` on the open connection, byte for byte. Fails with
  // kSocketNotConnected when no connection is open.
  platform::Status Send(std::string_view data);

  // Ends the connection in progress, if any, at once and without an event.
  void Abort();

  // True from a successful ConnectRequest until Close, Exception or Abort.
  bool busy() const { return socket_ != nullptr || looking_up_ || pending_end_; }

 signals:
  void Connect();
  void SendReady();
  // A piece of the reply, as it came from the network: any size, cut
  // anywhere (also inside a word).
  void Receive(const QByteArray& piece);
  // The peer ended the connection; `code` is 0, `text` says so.
  void Close(int code, const QString& text);
  void Exception(int code, const QString& description);

 private:
  enum class End { kClose, kException };

  // Makes the socket and starts connecting, to `address` or, when it is
  // null, to remote_host_ by name.
  void StartSocket(const QHostAddress* address);
  void OnLookedUp(std::uint64_t generation, const QHostInfo& info);
  void OnConnected(std::uint64_t generation);
  void OnReadyRead(std::uint64_t generation);
  void OnError(std::uint64_t generation);
  void OnDisconnected(std::uint64_t generation);
  void OnSilence();
  // Raises Exception(code, description) from the event loop, unless the
  // connection has been ended meanwhile.
  void PostException(int code, QString description);
  // Delivers what is still buffered, drops the socket, then raises the end event.
  void Finish(End end, int code, const QString& text);
  // Drops the socket without any event.
  void Drop();
  QString SilenceText() const;
  // True when `address` may not be connected to while internal peers are
  // not allowed.
  bool IsRefusedPeer(const QHostAddress& address) const;

  std::chrono::milliseconds silence_bound_;
  std::string remote_dot_address_;
  std::string remote_host_;
  int remote_port_ = 0;

  bool internal_allowed_ = true;
  platform::MachineAddresses* machine_addresses_ = &platform::MachineAddresses::Default();
  std::vector<std::string> own_addresses_;  // listed at the connect request
  bool looking_up_ = false;       // a name lookup is in progress
  int lookup_id_ = -1;            // its id, -1 while unknown
  QTcpSocket* socket_ = nullptr;  // the connection in progress; deleted later once ended
  QTimer silence_timer_;
  std::uint64_t generation_ = 0;  // advanced whenever a connection ends
  bool in_request_ = false;       // inside ConnectRequest: errors are posted, not raised
  bool pending_end_ = false;      // an Exception has been posted for this generation
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_DSSOCKET_H_
