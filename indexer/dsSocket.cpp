/*
 * Runs one TCP connection at a time on Qt's event loop and reports its course through signals.
 * ConnectRequest checks the settings, looks the host name up first when internal addresses are
 * refused, and hands over to StartSocket, whose socket signals lead to the On... handlers. An
 * ending goes through Finish, which emits Close or Exception, while Abort ends things silently.
 * Finish and Abort both raise generation_, and each callback carries the number it was made under,
 * so late events of an ended connection are ignored. One timer bounds the silence in all phases.
 */
#include "indexer/dsSocket.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

#include "indexer/core/host_address.h"
#include "indexer/core/link_check.h"
#include "platform/ascii_text.h"

namespace quorvel {
namespace {

// The error codes that the platform's socket interface gives the errors Qt
// reports. A remote close is not among them: it ends as Close.
int ErrorCode(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return platform::kConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
      return platform::kHostNotFound;
    case QAbstractSocket::SocketAccessError:
      return platform::kSocketAccessDenied;
    case QAbstractSocket::SocketResourceError:
      return platform::kSocketNoBuffers;
    case QAbstractSocket::SocketTimeoutError:
      return platform::kTimedOut;
    // Errors without a case above all come out as network down.
    default:
      return platform::kSocketNetworkDown;
  }
}

// RFC 6761: names under "invalid" never resolve, and resolvers should say so
// at once. Asking the system's resolver would send the query to a name
// server anyway.
bool IsReservedInvalidName(std::string_view host) {
  // The dot that may close a full name is dropped first, so "Foo.Invalid." matches. "notinvalid"
  // does not: the character before the ending is "t", not a dot.
  std::string name = platform::FoldCase(host);
  if (!name.empty() && name.back() == '.') name.pop_back();
  constexpr std::string_view kTld = "invalid";
  if (name == kTld) return true;
  return name.size() > kTld.size() && name.ends_with(kTld) &&
         name[name.size() - kTld.size() - 1] == '.';
}

}  // namespace

dsSocket::dsSocket(QObject* parent, std::chrono::milliseconds silence_bound)
    : QObject(parent), silence_bound_(silence_bound) {
  silence_timer_.setSingleShot(true);
  QObject::connect(&silence_timer_, &QTimer::timeout, this, &dsSocket::OnSilence);
}

dsSocket::~dsSocket() { Drop(); }

// A failure returned here means that nothing was started and no signal follows. After an OK status
// the outcome comes by signal, even when the address is refused at once. A dotted address takes
// precedence over the host name.
platform::Status dsSocket::ConnectRequest() {
  if (busy()) {
    return platform::Status::Failure(platform::kSocketBusy, "connect: a connection is still in progress");
  }
  if (remote_port_ < 1 || remote_port_ > 65535) {
    return platform::Status::Failure(
        platform::kSocketInvalidArgument,
        "connect: remote port " + std::to_string(remote_port_) + " is not a TCP port (1 to 65535)");
  }
  QHostAddress address;
  const bool by_address = !remote_dot_address_.empty();
  if (by_address) {
    const std::string text = std::string(platform::Trim(remote_dot_address_, platform::kSpace));
    // setAddress takes IPv6 text as well, hence the check of the protocol.
    if (!address.setAddress(QString::fromStdString(text)) ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
      return platform::Status::Failure(
          platform::kSocketInvalidArgument,
          "connect: remote dotted address \"" + remote_dot_address_ + "\" is not an IPv4 address");
    }
  } else if (remote_host_.empty()) {
    return platform::Status::Failure(platform::kSocketInvalidArgument,
                                     "connect: neither a remote dotted address nor a remote host is set");
  }

  // Started before the lookup, so resolving the name and connecting share one bound.
  silence_timer_.setInterval(silence_bound_);
  silence_timer_.start();
  if (!by_address && IsReservedInvalidName(remote_host_)) {
    PostException(platform::kHostNotFound, QStringLiteral("Host not found"));
    return platform::Status();
  }
  if (!internal_allowed_) {
    // Listed anew for each request, as IsRefusedPeer compares against this list. If it cannot be
    // had, the connection is refused, since the check could not be made.
    const platform::Status listed = machine_addresses_->List(&own_addresses_);
    if (!listed.ok()) {
      PostException(platform::kInternalAddressRefused,
                    QStringLiteral("The machine's own addresses cannot be listed: ") +
                        QString::fromStdString(listed.description()));
      return platform::Status();
    }
    if (by_address) {
      if (IsRefusedPeer(address)) {
        PostException(platform::kInternalAddressRefused, QStringLiteral("The address is internal"));
        return platform::Status();
      }
    } else {
      const std::uint64_t generation = generation_;
      looking_up_ = true;
      // OnLookedUp continues from here. The id is kept just while the lookup is open, so that Drop
      // can abort it.
      const int id = QHostInfo::lookupHost(
          QString::fromStdString(std::string(platform::Trim(remote_host_, platform::kSpace))), this,
          [this, generation](const QHostInfo& info) { OnLookedUp(generation, info); });
      // The answer may in principle come before lookupHost returns.
      if (looking_up_) lookup_id_ = id;
      return platform::Status();
    }
  }
  // connectToHost may report an error before it returns. The flag makes OnError post that error,
  // so the caller gets its status before any Exception signal.
  in_request_ = true;
  StartSocket(by_address ? &address : nullptr);
  in_request_ = false;
  return platform::Status();
}

void dsSocket::OnLookedUp(std::uint64_t generation, const QHostInfo& info) {
  if (generation != generation_ || !looking_up_) return;
  looking_up_ = false;
  lookup_id_ = -1;
  const QList<QHostAddress> addresses = info.addresses();
  if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
    Finish(End::kException, platform::kHostNotFound, info.errorString());
    return;
  }
  // One internal address is enough to refuse the name: which address a
  // connection by name would take is the resolver's choice.
  for (const QHostAddress& address : addresses) {
    if (IsRefusedPeer(address)) {
      Finish(End::kException, platform::kInternalAddressRefused,
             QStringLiteral("The host name resolves to an internal address"));
      return;
    }
  }
  // Connects to the address just checked, not to the name, because a second lookup could give a
  // different answer. The other addresses are not tried.
  StartSocket(&addresses.front());
}

// A null `address` leaves the resolving of remote_host_ to Qt. The handlers are attached before
// connectToHost, which may already emit.
void dsSocket::StartSocket(const QHostAddress* address) {
  socket_ = new QTcpSocket(this);
  socket_->setProxy(QNetworkProxy::NoProxy);
  // With a full buffer Qt stops reading from the network, so a fast sender is held back instead of
  // filling memory.
  socket_->setReadBufferSize(kReadBufferBytes);
  const std::uint64_t generation = generation_;
  QObject::connect(socket_, &QTcpSocket::connected, this,
                   [this, generation] { OnConnected(generation); });
  QObject::connect(socket_, &QTcpSocket::readyRead, this,
                   [this, generation] { OnReadyRead(generation); });
  QObject::connect(socket_, &QTcpSocket::errorOccurred, this,
                   [this, generation](QAbstractSocket::SocketError) { OnError(generation); });
  QObject::connect(socket_, &QTcpSocket::disconnected, this,
                   [this, generation] { OnDisconnected(generation); });

  if (address != nullptr) {
    socket_->connectToHost(*address, static_cast<quint16>(remote_port_));
  } else {
    socket_->connectToHost(QString::fromStdString(remote_host_), static_cast<quint16>(remote_port_));
  }
}

// Success means that Qt has taken the bytes into its buffer, not that they have arrived; the event
// loop sends them. Sending does not restart the silence timer.
platform::Status dsSocket::Send(std::string_view data) {
  if (socket_ == nullptr || pending_end_ || socket_->state() != QAbstractSocket::ConnectedState) {
    return platform::Status::Failure(platform::kSocketNotConnected, "send: no connection is open");
  }
  const qint64 written = socket_->write(data.data(), static_cast<qint64>(data.size()));
  if (written != static_cast<qint64>(data.size())) {
    return platform::Status::Failure(platform::kSocketNetworkDown,
                                     "send: " + socket_->errorString().toStdString());
  }
  return platform::Status();
}

// Emits nothing. A posted exception finds its generation outdated and returns before clearing
// pending_end_, so the flag has to be cleared here.
void dsSocket::Abort() {
  silence_timer_.stop();
  Drop();
  pending_end_ = false;
  ++generation_;
}

void dsSocket::OnConnected(std::uint64_t generation) {
  if (generation != generation_ || pending_end_) return;
  // The wait for the first bytes gets a full bound of its own.
  silence_timer_.start();
  emit Connect();
  // The handler may have aborted, or even started another connection.
  if (generation != generation_) return;
  emit SendReady();
}

void dsSocket::OnReadyRead(std::uint64_t generation) {
  if (generation != generation_ || pending_end_ || socket_ == nullptr) return;
  const QByteArray piece = socket_->readAll();
  if (piece.isEmpty()) return;
  // The bound applies to each gap, not to the whole transfer: with 30 seconds, a peer sending a
  // piece every 20 seconds is not cut off.
  silence_timer_.start();
  emit Receive(piece);
}

void dsSocket::OnError(std::uint64_t generation) {
  if (generation != generation_ || pending_end_ || socket_ == nullptr) return;
  const QAbstractSocket::SocketError error = socket_->error();
  // The remote side closing is a normal end. Finish detaches the socket, so the disconnected
  // signal that Qt sends next does not report a second one.
  if (error == QAbstractSocket::RemoteHostClosedError) {
    Finish(End::kClose, 0, socket_->errorString());
    return;
  }
  if (in_request_) {
    // Reported from inside connectToHost: the caller is still in its step.
    PostException(ErrorCode(error), socket_->errorString());
    return;
  }
  Finish(End::kException, ErrorCode(error), socket_->errorString());
}

void dsSocket::OnDisconnected(std::uint64_t generation) {
  if (generation != generation_ || pending_end_ || socket_ == nullptr) return;
  Finish(End::kClose, 0, QStringLiteral("The remote host closed the connection"));
}

// A posted exception already holds the outcome, so the timer must not add another.
void dsSocket::OnSilence() {
  if (!busy() || pending_end_) return;
  Finish(End::kException, platform::kTimedOut, SilenceText());
}

// Delivers the exception from the event loop, after the current call has returned. Until then
// pending_end_ makes the socket handlers and Send turn away, so nothing else can be reported in
// between.
void dsSocket::PostException(int code, QString description) {
  pending_end_ = true;
  const std::uint64_t generation = generation_;
  QTimer::singleShot(0, this, [this, generation, code, description] {
    if (generation != generation_) return;
    pending_end_ = false;
    Finish(End::kException, code, description);
  });
}

// Bytes still unread are handed out through Receive before the end is reported, or the tail of a
// reply would be lost. If that handler aborts, the generation has changed and no end is emitted.
void dsSocket::Finish(End end, int code, const QString& text) {
  silence_timer_.stop();
  const std::uint64_t generation = generation_;
  if (socket_ != nullptr && !pending_end_ && socket_->bytesAvailable() > 0) {
    const QByteArray rest = socket_->readAll();
    if (!rest.isEmpty()) {
      emit Receive(rest);
      if (generation != generation_) return;
    }
  }
  // All state is cleared before the signal, so a handler can start the next connection at once.
  // Nothing of the object is touched after the emit, as it may by then belong to that new
  // connection.
  Drop();
  pending_end_ = false;
  ++generation_;
  if (end == End::kClose) {
    emit Close(code, text);
  } else {
    emit Exception(code, text);
  }
}

// Releases the lookup and the socket without emitting; the timer and generation_ are left to the
// caller. The socket is detached before abort, which can emit disconnected on the spot and would
// otherwise lead back into the handlers.
void dsSocket::Drop() {
  if (lookup_id_ >= 0) QHostInfo::abortHostLookup(lookup_id_);
  lookup_id_ = -1;
  looking_up_ = false;
  if (socket_ == nullptr) return;
  QTcpSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);
  socket->abort();
  // May be inside one of its own signals.
  socket->deleteLater();
}

bool dsSocket::IsRefusedPeer(const QHostAddress& address) const {
  const std::string text = address.toString().toStdString();
  return IsInternalAddress(text) || IsOwnAddress(text, own_addresses_);
}

// Has to be called while the socket is still there, as its state chooses the wording. OnSilence
// passes the text as an argument, so it is built before Finish drops the socket.
QString dsSocket::SilenceText() const {
  const QString span = QString::fromStdString(DurationText(silence_bound_));
  const bool open = socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState;
  return open ? QStringLiteral("Connection timed out: nothing received for ") + span
              : QStringLiteral("Connection timed out: no connection within ") + span;
}

}  // namespace quorvel
