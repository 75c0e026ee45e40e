#include "platform/pg/like_regex.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/like_pattern.h"
#include "platform/pg/session.h"
#include "platform/pg/testing/server_fixture.h"

namespace quorvel::platform::pg {
namespace {

using quorvel::testing::ServerStoreTest;

// The server judges every pattern as LikePattern does: each text against
// each pattern, the server's verdict from the expression against the
// client's.
TEST_F(ServerStoreTest, LikeExpressionsGiveThePatternsVerdicts) {
  const std::vector<std::string> texts = {
      "", "index", "Index", "INDEX", "ind", "word", "wrd", "page7", "pageX", "cat", "bat", "rat",
      "50%", "505", "a_b", "axb", "a.b", "a+b", "a*b", "a?b", "[ab]", "a]b", "a-b", "a\\b", "a^b",
      "a$b", "a(b)", "a|b", "a{2}", "caf\xc3\xa9", "CAF\xc3\x89", "\xc3\xa9t\xc3\xa9", "na\xc3\xafve",
      "q\xe2\x82\xac", "x\xf0\x9f\x98\x80y", "a'b", "M\xc3\xbcnchen", "Zz", "zZ", "-", "!", "a b"};
  const std::vector<std::string> patterns = {
      "", "*", "ind*", "*x", "*z*", "w?rd", "page#", "[bc]at", "[!bc]at", "iNDEX", "50%", "a_b",
      "a.b", "a+b", "a*b", "a?b", "a[*]b", "a[?]b", "[[]ab]", "a]b", "a[-]b", "a[a-]b", "a\\b",
      "a^b", "a$b", "a(b)", "a|b", "a{2}", "caf\xc3\xa9", "CAF\xc3\xa9", "caf?", "*\xc3\xa9*",
      "[!a-z]*", "[A-Z]*", "[a-c]at", "[C-A]at", "[!]at", "[]cat", "a[]b", "[!-]", "q[\xe2\x82\xac]",
      "q[!\xe2\x82\xac]", "x?y", "x[\xf0\x9f\x98\x80]y", "a'b", "[!a]*", "[z-a]*", "[Y-a]z",
      "[^a]b", "[a-]", "[-a]", "[ab", "a[b", "*[", "[!]", "[!!]", "M[\xc3\xbc]nchen", "[ ]", "a b",
      "#", "##", "*#*"};
  std::unique_ptr<Session> unused;
  std::shared_ptr<Session> session;
  const std::string address = cluster_->Address(quorvel::testing::kIndexerRole, database_);
  ASSERT_TRUE(Session::Connect("check", address, &session).ok());
  for (const std::string& pattern : patterns) {
    const std::string expression = LikeToRegex(pattern);
    for (const std::string& text : texts) {
      Result result;
      const Status judged =
          session->Exec("judge", "SELECT $1::text ~ $2::text", {text, expression}, &result);
      ASSERT_TRUE(judged.ok()) << judged.ToString() << " pattern \"" << pattern << "\" as " << expression;
      const bool server = std::string(PQgetvalue(result.get(), 0, 0)) == "t";
      EXPECT_EQ(server, LikeMatches(text, pattern))
          << "text \"" << text << "\", pattern \"" << pattern << "\", expression " << expression;
    }
  }
}

}  // namespace
}  // namespace quorvel::platform::pg
