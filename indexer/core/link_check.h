// What one step of the link check does with a link, and the texts it shows,
// decided without any window or socket so tests can call it directly.
//
// A link is fetched only when its path ends with "/" or has a listed
// extension, and only when it has a host; its host text is split into the
// peer (a dotted address or a host name) and the port.
#ifndef QUORVEL_INDEXER_CORE_LINK_CHECK_H_
#define QUORVEL_INDEXER_CORE_LINK_CHECK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace quorvel {

struct LinkTarget {
  enum class Action {
    kPassOver,   // not a folder or listed document, or no host: next link, no message
    kPortError,  // the port cannot be converted: show port_status, next link
    kConnect,    // connect to the peer and send `request`
  };
  Action action = Action::kPassOver;
  // The peer when kConnect: exactly one of the two is set.
  std::string dot_address;
  std::string host_name;
  std::uint16_t port = 0;
  platform::Status port_status;  // the failure when kPortError
  std::string request;           // "GET /" + path + CR LF CR LF when kConnect
};

// How much of a run the link check may take, so that no linked server can
// hold a run or fill the index: each link may deliver at most `link_bytes`
// and take at most `link_time` from its connect request on (a server that
// sends a byte now and then never falls silent for the socket's silence
// bound), and the whole check may take at most `check_time`. A link cut by a
// bound keeps the text it delivered before the cut, up to its last whole word
// (the letters after the last non-letter may be a word cut off, and are
// dropped); the check then goes on with the next link, or, past `check_time`,
// ends. Every cut is shown in Label1 and written to the log.
struct LinkBounds {
  static constexpr std::uint64_t kMaxLinkBytes = 10 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kMaxLinkTime{60 * 1000};
  static constexpr std::chrono::milliseconds kMaxCheckTime{60 * 60 * 1000};

  std::uint64_t link_bytes = kMaxLinkBytes;
  std::chrono::milliseconds link_time = kMaxLinkTime;
  std::chrono::milliseconds check_time = kMaxCheckTime;
};

// "60 seconds", or "1500 milliseconds" when the time is not whole seconds.
std::string DurationText(std::chrono::milliseconds time);

// "Link URL cut after 10485760 bytes: the text received before the cut is kept"
std::string LinkBytesCutText(std::string_view url, std::uint64_t bytes);
// "Link URL cut after 60 seconds: the text received before the cut is kept"
std::string LinkTimeCutText(std::string_view url, std::chrono::milliseconds time);
// "Link check ended after 3600 seconds: 12 of 40 links not checked"
std::string CheckTimeCutText(std::chrono::milliseconds time, long long unchecked, long long count);

// Decides the step for `url`. `has_listed_extension` answers for the path
// (the run's extension list).
LinkTarget PlanLink(std::string_view url,
                    const std::function<bool(const std::string&)>& has_listed_extension);

// The request for `url`: "GET /" + UrlPath(url) + CR LF CR LF, the path byte
// for byte as the link holds it, without any encoding.
std::string LinkRequest(std::string_view url);

// "Checking URL  3 -  10" while link 3 of 10 is handled (position from 1).
std::string CheckingUrlText(long long position, long long count);

// "Error connecting to host " CR number ":" description.
std::string ConnectErrorText(const platform::Status& failure);

// "dsSocket1 Error : " code ":" description (the code without a blank).
std::string SocketErrorText(int code, std::string_view description);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_LINK_CHECK_H_
