/*
 * Runs dsSocket against loopback servers and checks the order, codes and texts of its events. A
 * typical test scripts the server with a Reply, attaches an EventLog before ConnectRequest, runs
 * the event loop until an end event is counted, and then compares the recorded lines. Settle runs
 * the loop a little longer where a late or second event would be a failure. What the server saw is
 * checked as well, so that a request really sent, or really held back, is proven from both ends.
 */
#include "indexer/dsSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer/core/received_text.h"
#include "indexer/core/testing/letter_runs.h"
#include "indexer/testing/loopback_server.h"
#include "platform/ascii_text.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::LoopbackServer;
using testing::Reply;
using namespace std::chrono_literals;

// A safety net for waits, not a measured time: events on loopback come in
// milliseconds, even under the sanitizers.
constexpr int kPatienceMs = 20000;

// Records every event of a socket as a line; sends `request` on SendReady,
// as the link check does.
class EventLog : public QObject {
 public:
  // The log is the context object of its connections, so they vanish with it. The tests declare
  // the socket first and the log after it, so the log is destroyed first and the kept pointer
  // stays valid.
  EventLog(dsSocket* socket, std::string request) : socket_(socket), request_(std::move(request)) {
    QObject::connect(socket, &dsSocket::Connect, this, [this] { events.push_back("Connect"); });
    QObject::connect(socket, &dsSocket::SendReady, this, [this] {
      events.push_back("SendReady");
      // Sending from inside the handler also exercises the promise that Send may be called there.
      // The status is kept because a handler has no way to return it to the test.
      send_status = socket_->Send(request_);
    });
    QObject::connect(socket, &dsSocket::Receive, this, [this](const QByteArray& piece) {
      // How many pieces a reply arrives in depends on the network's timing. Merging neighbours
      // gives an event list that a test can state exactly, while `pieces` keeps the real cuts.
      if (events.empty() || events.back() != "Receive") events.push_back("Receive");
      pieces.push_back(piece.toStdString());
    });
    QObject::connect(socket, &dsSocket::Close, this, [this](int, const QString&) {
      events.push_back("Close");
      ++ends;
    });
    QObject::connect(socket, &dsSocket::Exception, this, [this](int code, const QString& text) {
      events.push_back("Exception");
      exception_code = code;
      exception_text = text.toStdString();
      ++ends;
    });
  }

  // Runs the event loop until the connection has ended.
  bool WaitForEnd() {
    // False means that kPatienceMs passed without a Close or Exception. `ends` must be 0 before a
    // second connection is awaited, or this returns at once on the count of the first.
    return QTest::qWaitFor([this] { return ends > 0; }, kPatienceMs);
  }

  // Joins the pieces of every connection since the log was made, because nothing here clears them
  // between connections.
  std::string Received() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
  }

  std::vector<std::string> events;  // consecutive Receive events merged into one line
  std::vector<std::string> pieces;
  // Counts Close and Exception together, so a value of 1 shows that exactly one end event came.
  int ends = 0;
  int exception_code = 0;
  std::string exception_text;
  platform::Status send_status;

 private:
  dsSocket* socket_;
  std::string request_;
};

// Lets the event loop run a little, to show that nothing more arrives.
void Settle() {
  QElapsedTimer clock;
  clock.start();
  // processEvents returns early when nothing is pending, so the clock, and not the number of
  // passes, sets the 50 ms.
  while (clock.elapsed() < 50) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

std::vector<std::string> Words(std::string_view text) { return testing::LetterRuns(text); }

// Cut into sevens, the page starts "<html><", "head><t", "itle>Li", "nked pa": the word "Linked"
// is split between two pieces, which is what the cutter part of the first test needs.
const std::string kPage =
    "<html><head><title>Linked page</title></head>\r\n"
    "<body><p>Hello, World 42 ab</p>\r\n"
    "<p>words split across many small network pieces stay whole</p></body></html>\r\n";

TEST(dsSocketTest, DeliversAPageSentInSmallPiecesInOrderThenCloses) {
  LoopbackServer server(Reply::Chopped(kPage, 7, 2ms));
  dsSocket socket;
  const std::string request = "GET /dir/page.htm\r\n\r\n";
  EventLog log(&socket, request);
  socket.set_remote_dot_address("127.0.0.1");
  socket.set_remote_port(server.port());

  ASSERT_TRUE(socket.ConnectRequest().ok());
  EXPECT_TRUE(log.events.empty()) << "an event came from inside the request";
  EXPECT_TRUE(socket.busy());
  ASSERT_TRUE(log.WaitForEnd());
  // The end has been seen already; this gives a wrong second end event time to arrive before the
  // list and the count are compared.
  Settle();

  EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Receive", "Close"));
  EXPECT_TRUE(log.send_status.ok()) << log.send_status.ToString();
  EXPECT_EQ(log.Received(), kPage);
  EXPECT_EQ(log.ends, 1);
  EXPECT_FALSE(socket.busy());
  // The server's record is read only once it reports the connection finished, so the comparison
  // does not race with its reading of the request.
  ASSERT_TRUE(server.WaitFinished(1, std::chrono::milliseconds(kPatienceMs)));
  EXPECT_THAT(server.Requests(), ElementsAre(request));

  // The network cut the page inside words; the cutter hands out pieces that
  // each end at a non-letter, whose words are those of the whole page.
  ReceivedTextCutter cutter;
  std::vector<std::string> words;
  for (const std::string& piece : log.pieces) {
    const std::string cut = cutter.Take(piece);
    // A piece may complete no word, and the cutter then has nothing to hand out; back() on an
    // empty string would be undefined.
    if (!cut.empty()) {
      EXPECT_FALSE(platform::IsAsciiLetter(cut.back()));
    }
    for (std::string& w : Words(cut)) words.push_back(std::move(w));
  }
  // Whatever the cutter still holds back after the last piece comes out here, so that no final
  // word could be missed in the comparison.
  for (std::string& w : Words(cutter.Flush())) words.push_back(std::move(w));
  // Both sides go through the same splitter, so a word broken at a network cut would show up as
  // two entries where the whole page has one.
  EXPECT_EQ(words, Words(kPage));
}

// A handler that is slow to take the pieces never gets one of megabytes:
// the reply waits in the network meanwhile, and comes whole and in order.
TEST(dsSocketTest, PiecesStayWithinTheReadBufferWhenTheHandlerIsSlow) {
  // 8 MiB is 32 times the read buffer of 256 KiB, so the reply cannot arrive in fewer than 32
  // pieces if the limit holds.
  std::string reply;
  while (reply.size() < 8 * 1024 * 1024) reply += "streamed words without a pause ";
  LoopbackServer server(Reply::Pieces({reply}));
  dsSocket socket;
  EventLog log(&socket, "GET /\r\n\r\n");
  // Qt calls handlers in the order they were connected, so the log has stored the piece before
  // this one runs, and a size of 1 means the first piece. Sleeping here blocks the socket's own
  // thread, just as a slow handler would.
  QObject::connect(&socket, &dsSocket::Receive, &log, [&log] {
    if (log.pieces.size() == 1) std::this_thread::sleep_for(300ms);  // the sender fills the network
  });
  socket.set_remote_dot_address("127.0.0.1");
  socket.set_remote_port(server.port());
  ASSERT_TRUE(socket.ConnectRequest().ok());
  ASSERT_TRUE(log.WaitForEnd());

  EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Receive", "Close"));
  // Compared as a bool, so that a mismatch does not print two texts of 8 MiB.
  EXPECT_TRUE(log.Received() == reply);
  std::size_t largest = 0;
  for (const std::string& piece : log.pieces) largest = std::max(largest, piece.size());
  EXPECT_LE(largest, static_cast<std::size_t>(dsSocket::kReadBufferBytes));
}

TEST(dsSocketTest, AServerThatClosesAtOnceEndsWithCloseNotException) {
  LoopbackServer server(Reply::CloseAtOnce());
  dsSocket socket;
  EventLog log(&socket, "GET /\r\n\r\n");
  socket.set_remote_dot_address("127.0.0.1");
  socket.set_remote_port(server.port());

  ASSERT_TRUE(socket.ConnectRequest().ok());
  ASSERT_TRUE(log.WaitForEnd());
  Settle();

  // There is no Receive line because no byte came, yet the connection did open, so Connect and
  // SendReady still precede the Close.
  EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Close"));
  EXPECT_EQ(log.ends, 1);
  EXPECT_FALSE(socket.busy());
}

TEST(dsSocketTest, ASilentServerEndsAtTheBoundAsException) {
  LoopbackServer server(Reply::NeverAnswer());
  // The default bound of 30 s is longer than the 20 s that WaitForEnd allows, so the test needs a
  // short one to see the Exception at all.
  dsSocket socket(nullptr, 300ms);
  const std::string request = "GET /slow/\r\n\r\n";
  EventLog log(&socket, request);
  socket.set_remote_dot_address("127.0.0.1");
  socket.set_remote_port(server.port());

  ASSERT_TRUE(socket.ConnectRequest().ok());
  ASSERT_TRUE(log.WaitForEnd());
  Settle();

  EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Exception"));
  EXPECT_EQ(log.exception_code, platform::kTimedOut);
  // The wording tells an open but silent connection from one that never opened, which reads "no
  // connection within"; the code is kTimedOut for both.
  EXPECT_EQ(log.exception_text, "Connection timed out: nothing received for 300 milliseconds");
  EXPECT_FALSE(socket.busy());
  // The connection was really given up: the server sees it end.
  ASSERT_TRUE(server.WaitFinished(1, std::chrono::milliseconds(kPatienceMs)));
  // The request did reach the server, so the silence was the server's and not caused by an unsent
  // request.
  EXPECT_THAT(server.Requests(), ElementsAre(request));
}

TEST(dsSocketTest, AConnectionThatNeverOpensEndsAtTheBound) {
  // A listener with a full accept queue drops further handshakes, so the
  // next connection stays half-open on loopback.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The port is left at zero, which lets the system pick a free one at bind; getsockname then
  // writes the chosen port back into `address` for the fillers and the socket.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a blocking connect could hang here as soon as the queue is full. The
    // results are not looked at: some of these connections are expected to stay unfinished.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  ::usleep(100 * 1000);

  dsSocket socket(nullptr, 300ms);
  EventLog log(&socket, "GET /\r\n\r\n");
  socket.set_remote_dot_address("127.0.0.1");
  // The system keeps the port in network byte order, while set_remote_port takes a plain number.
  socket.set_remote_port(ntohs(address.sin_port));
  ASSERT_TRUE(socket.ConnectRequest().ok());
  ASSERT_TRUE(log.WaitForEnd());
  // The fillers are closed only after the wait, since they have to occupy the queue for as long as
  // the tested connection is trying to open.
  for (int filler : fillers) ::close(filler);
  ::close(listener);

  // front() is valid here because WaitForEnd succeeded, and each end event has added its line
  // before being counted.
  if (log.events.front() == "Connect") GTEST_SKIP() << "this kernel completed the handshake anyway";
  EXPECT_THAT(log.events, ElementsAre("Exception"));
  EXPECT_EQ(log.exception_code, platform::kTimedOut);
  EXPECT_EQ(log.exception_text, "Connection timed out: no connection within 300 milliseconds");
}

TEST(dsSocketTest, ARefusedPortEndsWithExceptionAfterTheRequestReturned) {
  dsSocket socket;
  EventLog log(&socket, "GET /\r\n\r\n");
  socket.set_remote_dot_address("127.0.0.1");
  socket.set_remote_port(testing::ClosedLoopbackPort());

  ASSERT_TRUE(socket.ConnectRequest().ok());
  EXPECT_TRUE(log.events.empty()) << "an event came from inside the request";
  ASSERT_TRUE(log.WaitForEnd());
  Settle();

  EXPECT_THAT(log.events, ElementsAre("Exception"));
  EXPECT_EQ(log.exception_code, platform::kConnectionRefused);
  // Only the code is compared exactly; of the description it is enough that there is one.
  EXPECT_FALSE(log.exception_text.empty());
}

// Lists what it is given, or fails; counts the calls.
class FakeMachineAddresses final : public platform::MachineAddresses {
 public:
  // The call is counted before the failure is returned, so refused listings count too, and a
  // failed call leaves the caller an empty list.
  platform::Status List(std::vector<std::string>* addresses) override {
    ++calls;
    addresses->clear();
    if (!failure.ok()) return failure;
    *addresses = listed;
    return platform::Status();
  }
  std::vector<std::string> listed;
  platform::Status failure;
  int calls = 0;
};

// While internal peers are not allowed, the machine's addresses are asked
// for at every request, and a list that cannot be had refuses the peer
// before any connection; allowed, they are not asked for at all.
TEST(dsSocketTest, MachineAddressesAreAskedForUnlessInternalPeersAreAllowed) {
  LoopbackServer server(Reply::Pieces({"reached"}));
  // Declared outside the loop because it must outlive both sockets, and so that its count covers
  // both passes.
  FakeMachineAddresses machine;
  machine.failure = platform::Status::Failure(platform::kSocketNetworkDown, "getifaddrs: no memory");
  // The refused pass has to come first: its check that the server received no request would fail
  // if the allowed pass had already sent one.
  for (const bool allowed : {false, true}) {
    dsSocket socket;
    socket.set_machine_addresses(machine);
    socket.set_internal_addresses_allowed(allowed);
    EventLog log(&socket, "GET /\r\n\r\n");
    socket.set_remote_dot_address("127.0.0.1");
    socket.set_remote_port(server.port());
    ASSERT_TRUE(socket.ConnectRequest().ok());
    ASSERT_TRUE(log.WaitForEnd());
    if (allowed) {
      EXPECT_EQ(log.Received(), "reached");
    } else {
      EXPECT_THAT(log.events, ElementsAre("Exception"));
      EXPECT_EQ(log.exception_code, platform::kInternalAddressRefused);
      // The reason given by the failed listing is carried into the event's text, so the user can
      // tell it from a peer that is itself internal.
      EXPECT_THAT(log.exception_text, HasSubstr("getifaddrs: no memory"));
      EXPECT_TRUE(server.Requests().empty());
    }
  }
  // Two connections but one listing: the pass with internal peers allowed never asked for the
  // addresses.
  EXPECT_EQ(machine.calls, 1);
}

TEST(dsSocketTest, ANameThatDoesNotResolveEndsWithHostNotFound) {
  dsSocket socket;
  EventLog log(&socket, "GET /\r\n\r\n");
  // The dotted address must be empty for the host name to be used at all.
  socket.set_remote_dot_address("");
  socket.set_remote_host("no-such-host.quorvel-test.invalid");
  socket.set_remote_port(80);

  ASSERT_TRUE(socket.ConnectRequest().ok());
  EXPECT_TRUE(log.events.empty()) << "an event came from inside the request";
  ASSERT_TRUE(log.WaitForEnd());
  Settle();

  EXPECT_THAT(log.events, ElementsAre("Exception"));
  EXPECT_EQ(log.exception_code, platform::kHostNotFound);
  EXPECT_EQ(log.exception_text, "Host not found");
}

TEST(dsSocketTest, AHostNameIsResolvedAndTheDottedAddressWinsWhenSet) {
  std::ifstream hosts("/etc/hosts");
  // If the file cannot be read, the text is empty, "localhost" is not found in it, and the test is
  // skipped.
  const std::string hosts_text{std::istreambuf_iterator<char>(hosts), std::istreambuf_iterator<char>()};
  if (hosts_text.find("localhost") == std::string::npos) {
    GTEST_SKIP() << "localhost is not in /etc/hosts; resolving it could leave the machine";
  }
  LoopbackServer server(Reply::Pieces({"by name"}));
  {
    dsSocket socket;
    EventLog log(&socket, "GET /a.htm\r\n\r\n");
    socket.set_remote_dot_address("");
    socket.set_remote_host("localhost");
    socket.set_remote_port(server.port());
    ASSERT_TRUE(socket.ConnectRequest().ok());
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Receive", "Close"));
    EXPECT_EQ(log.Received(), "by name");
  }
  {
    // The host name that stays set from before is not used.
    dsSocket socket;
    EventLog log(&socket, "GET /b.htm\r\n\r\n");
    // This name could never resolve, so reaching the server proves that the dotted address was
    // taken, whichever of the two was set last.
    socket.set_remote_host("no-such-host.invalid");
    socket.set_remote_dot_address("127.0.0.1");
    socket.set_remote_port(server.port());
    ASSERT_TRUE(socket.ConnectRequest().ok());
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Receive", "Close"));
  }
  ASSERT_TRUE(server.WaitFinished(2, std::chrono::milliseconds(kPatienceMs)));
  EXPECT_THAT(server.Requests(), ElementsAre("GET /a.htm\r\n\r\n", "GET /b.htm\r\n\r\n"));
}

TEST(dsSocketTest, RefusesARequestItCannotStartWithoutAnyEvent) {
  struct Case {
    const char* name;
    const char* dot_address;
    const char* host;
    int port;
    long number;
    const char* text;  // part of the description
  };
  // The ports lie on both sides of the range 1..65535. Cut to 16 bits, 70000 would become 4464, a
  // usable port, so this row fails if the value is narrowed before it is checked.
  const Case kCases[] = {
      {"port zero", "127.0.0.1", "", 0, platform::kSocketInvalidArgument, "remote port 0"},
      {"negative port", "127.0.0.1", "", -1, platform::kSocketInvalidArgument, "remote port -1"},
      {"port above 16 bits", "127.0.0.1", "", 70000, platform::kSocketInvalidArgument, "remote port 70000"},
      {"no peer", "", "", 80, platform::kSocketInvalidArgument, "neither"},
      {"five-part dotted address", "1.2.3.4.5", "", 80, platform::kSocketInvalidArgument, "\"1.2.3.4.5\""},
  };
  for (const Case& c : kCases) {
    dsSocket socket;
    EventLog log(&socket, "GET /\r\n\r\n");
    socket.set_remote_dot_address(c.dot_address);
    socket.set_remote_host(c.host);
    socket.set_remote_port(c.port);
    const platform::Status status = socket.ConnectRequest();
    EXPECT_EQ(status.number(), c.number) << c.name;
    EXPECT_THAT(status.description(), HasSubstr(c.text)) << c.name;
    EXPECT_FALSE(socket.busy()) << c.name;
    // A refusal must not be posted to the event loop either, so the loop runs before the list is
    // checked for being empty.
    Settle();
    EXPECT_TRUE(log.events.empty()) << c.name;
  }
}

TEST(dsSocketTest, RefusesASecondRequestWhileOneIsInProgressAndServesTheNextAfterTheEnd) {
  LoopbackServer server(Reply::Pieces({"first"}));
  dsSocket socket;
  EventLog log(&socket, "GET /\r\n\r\n");
  socket.set_remote_dot_address("127.0.0.1");
  socket.set_remote_port(server.port());
  ASSERT_TRUE(socket.ConnectRequest().ok());
  // The refused second call must leave the first connection alone, which the full event list below
  // confirms.
  EXPECT_EQ(socket.ConnectRequest().number(), platform::kSocketBusy);
  ASSERT_TRUE(log.WaitForEnd());
  EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Receive", "Close"));

  // Only the events and the end count are reset. The pieces stay, which is why the text received
  // after the second connection is "firstfirst".
  log.events.clear();
  log.ends = 0;
  ASSERT_TRUE(socket.ConnectRequest().ok());
  ASSERT_TRUE(log.WaitForEnd());
  EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady", "Receive", "Close"));
  EXPECT_EQ(log.Received(), "firstfirst");
}

TEST(dsSocketTest, SendWithoutAConnectionFailsAndAbortEndsSilently) {
  dsSocket socket;
  EXPECT_EQ(socket.Send("GET /\r\n\r\n").number(), platform::kSocketNotConnected);

  LoopbackServer server(Reply::NeverAnswer());
  EventLog log(&socket, "GET /\r\n\r\n");
  // Connected after the log, so on SendReady the request is sent first and the connection aborted
  // next, from inside the socket's own signal.
  QObject::connect(&socket, &dsSocket::SendReady, &socket, [&socket] { socket.Abort(); });
  socket.set_remote_dot_address("127.0.0.1");
  socket.set_remote_port(server.port());
  ASSERT_TRUE(socket.ConnectRequest().ok());
  // Abort raises no event, so WaitForEnd would wait in vain; the server seeing its connection end
  // is the sign to go by.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Finished() == 1; }, kPatienceMs));
  Settle();
  EXPECT_THAT(log.events, ElementsAre("Connect", "SendReady"));
  EXPECT_FALSE(socket.busy());
}

}  // namespace
}  // namespace quorvel
