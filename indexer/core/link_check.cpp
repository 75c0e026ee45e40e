#include "indexer/core/link_check.h"

#include "common/url_paths.h"
#include "indexer/core/host_address.h"

namespace quorvel {
namespace {

// A non-negative count with a blank in front, the place of the sign.
std::string BlankCount(long long count) {
  return count < 0 ? std::to_string(count) : " " + std::to_string(count);
}

constexpr std::string_view kKept = ": the text received before the cut is kept";

}  // namespace

std::string DurationText(std::chrono::milliseconds time) {
  const long long ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " milliseconds";
}

std::string LinkBytesCutText(std::string_view url, std::uint64_t bytes) {
  return "Link " + std::string(url) + " cut after " + std::to_string(bytes) + " bytes" + std::string(kKept);
}

std::string LinkTimeCutText(std::string_view url, std::chrono::milliseconds time) {
  return "Link " + std::string(url) + " cut after " + DurationText(time) + std::string(kKept);
}

std::string CheckTimeCutText(std::chrono::milliseconds time, long long unchecked, long long count) {
  return "Link check ended after " + DurationText(time) + ": " + std::to_string(unchecked) + " of " +
         std::to_string(count) + " links not checked";
}

LinkTarget PlanLink(std::string_view url,
                    const std::function<bool(const std::string&)>& has_listed_extension) {
  LinkTarget target;
  const std::string path = UrlPath(url);
  const bool folder = !path.empty() && path.back() == '/';
  if (!folder && !has_listed_extension(path)) return target;
  const std::string host = UrlHost(url);
  if (host.empty()) return target;

  // A port that cannot be converted ends the step before any connection:
  // connecting with the port of an earlier link would send this link's
  // request to a server it was never meant for.
  target.port_status = HostPort(host, &target.port);
  if (!target.port_status.ok()) {
    target.action = LinkTarget::Action::kPortError;
    return target;
  }
  const std::string address = StripPort(host);
  if (IsDotAddress(address)) {
    target.dot_address = address;
  } else {
    target.host_name = address;
  }
  target.request = LinkRequest(url);
  target.action = LinkTarget::Action::kConnect;
  return target;
}

std::string LinkRequest(std::string_view url) { return "GET /" + UrlPath(url) + "\r\n\r\n"; }

std::string CheckingUrlText(long long position, long long count) {
  return "Checking URL " + BlankCount(position) + " - " + BlankCount(count);
}

std::string ConnectErrorText(const platform::Status& failure) {
  return "Error connecting to host \r" + std::to_string(failure.number()) + ":" + failure.description();
}

std::string SocketErrorText(int code, std::string_view description) {
  return "dsSocket1 Error : " + std::to_string(code) + ":" + std::string(description);
}

}  // namespace quorvel
