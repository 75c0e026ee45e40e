#include "indexer/core/link_check.h"

#include <string>

#include <gtest/gtest.h>

#include "indexer/core/host_address.h"

namespace quorvel {
namespace {

// Stands in for the run's extension list "htm,txt": an extension of the path
// that starts with a listed one.
bool ListedForTest(const std::string& path) {
  for (const char* extension : {".htm", ".txt"}) {
    if (path.find(extension) != std::string::npos) return true;
  }
  return false;
}

TEST(PlanLinkTest, FetchesFoldersAndListedDocumentsWithAHost) {
  using Action = LinkTarget::Action;
  struct Case {
    const char* url;
    Action action;
    const char* dot_address;
    const char* host_name;
    int port;
    const char* request;
  };
  const Case kCases[] = {
      // A folder is fetched with its path as it stands.
      {"http://host/dir/", Action::kConnect, "", "host", 80, "GET /dir/\r\n\r\n"},
      {"http://host/a.htm", Action::kConnect, "", "host", 80, "GET /a.htm\r\n\r\n"},
      {"http://host:8080/a.htm", Action::kConnect, "", "host", 8080, "GET /a.htm\r\n\r\n"},
      // A dotted address is used as an address, a port kept apart.
      {"http://10.1.2.3/a.htm", Action::kConnect, "10.1.2.3", "", 80, "GET /a.htm\r\n\r\n"},
      {"http://127.0.0.1:8081/d/", Action::kConnect, "127.0.0.1", "", 8081, "GET /d/\r\n\r\n"},
      {"http://1.2.3.4.5/a.htm", Action::kConnect, "1.2.3.4.5", "", 80, "GET /a.htm\r\n\r\n"},
      // Every TCP port is reached, also those above the 16-bit signed range.
      {"http://host:40000/a.htm", Action::kConnect, "", "host", 40000, "GET /a.htm\r\n\r\n"},
      // What follows the link on its line goes out as part of the path,
      // unencoded.
      {"http://host/a.htm\">Page</a> more text", Action::kConnect, "", "host", 80,
       "GET /a.htm\">Page</a> more text\r\n\r\n"},
      {"http://host/x y.htm?q=%20&r", Action::kConnect, "", "host", 80,
       "GET /x y.htm?q=%20&r\r\n\r\n"},
      // The bare root of a site, a path without "/" at its end and an
      // unlisted extension are passed over.
      {"http://host/", Action::kPassOver, "", "", 0, ""},
      {"http://host", Action::kPassOver, "", "", 0, ""},
      {"http://host/dir", Action::kPassOver, "", "", 0, ""},
      {"http://host/picture.gif", Action::kPassOver, "", "", 0, ""},
      // No host: ftp, no "//", the empty link of a line with "http" but no "http://".
      {"ftp://host/a.htm", Action::kPassOver, "", "", 0, ""},
      {"http://host/go?to=ftp://x/a.htm", Action::kPassOver, "", "", 0, ""},
      {"http:///a.htm", Action::kPassOver, "", "", 0, ""},
      {"", Action::kPassOver, "", "", 0, ""},
      // A port that cannot be converted stops the step before any connection.
      {"http://host:99999/a.htm", Action::kPortError, "", "", 0, ""},
      {"http://host:-1/a.htm", Action::kPortError, "", "", 0, ""},
      {"http://host:/a.htm", Action::kPortError, "", "", 0, ""},
      {"http://host:x/dir/", Action::kPortError, "", "", 0, ""},
  };
  for (const Case& c : kCases) {
    const LinkTarget target = PlanLink(c.url, ListedForTest);
    EXPECT_EQ(target.action, c.action) << "url \"" << c.url << '"';
    if (c.action == Action::kConnect) {
      EXPECT_EQ(target.dot_address, c.dot_address) << "url \"" << c.url << '"';
      EXPECT_EQ(target.host_name, c.host_name) << "url \"" << c.url << '"';
      EXPECT_EQ(target.port, c.port) << "url \"" << c.url << '"';
      EXPECT_EQ(target.request, c.request) << "url \"" << c.url << '"';
    }
    if (c.action == Action::kPortError) {
      EXPECT_FALSE(target.port_status.ok()) << "url \"" << c.url << '"';
    }
  }
}

TEST(PlanLinkTest, NamesTheKindOfPortFailure) {
  EXPECT_EQ(PlanLink("http://host:99999/a.htm", ListedForTest).port_status.number(), platform::kOverflow);
  EXPECT_EQ(PlanLink("http://host:8o/a.htm", ListedForTest).port_status.number(), platform::kTypeMismatch);
}

TEST(LinkCheckTextTest, ShowsTheCheckTexts) {
  EXPECT_EQ(CheckingUrlText(1, 3), "Checking URL  1 -  3");
  EXPECT_EQ(CheckingUrlText(40000, 40001), "Checking URL  40000 -  40001");
  EXPECT_EQ(ConnectErrorText(platform::Status::Failure(platform::kOverflow, "port \"99999\" of host \"h:99999\" lies outside 0..65535")),
            "Error connecting to host \r6:port \"99999\" of host \"h:99999\" lies outside 0..65535");
  EXPECT_EQ(SocketErrorText(10061, "Connection refused"), "dsSocket1 Error : 10061:Connection refused");
}

}  // namespace
}  // namespace quorvel
