/*
 * Gives PublicDescription server failures whose description is full of connection details, and
 * checks that only the fixed text for the number comes back.
 */
#include "cgi/public_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure_numbers.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A server's failure reaches the visitor as a fixed text for its number:
// never the address, the role or the server's own message.
TEST(PublicDescriptionTest, ServerFailuresShowNoServerDetail) {
  // The two setup failures must read alike. kServerError has no case of its own in
  // PublicDescription and gets its text from the check for engine failures.
  const struct {
    long number;
    const char* text;
  } cases[] = {
      {platform::kServerUnreachable, "The index server could not be reached"},
      {platform::kServerDatabaseNotFound, "The index database could not be found"},
      {platform::kServerAccessDenied, "The index database may not be read"},
      {platform::kServerConnectionLost, "The connection to the index server was lost; please search again"},
      {platform::kPasswordInAddress, "The index database is not set up correctly"},
      {platform::kServerAddressInvalid, "The index database is not set up correctly"},
      {platform::kServerError, "The index database could not be read"},
  };
  for (const auto& c : cases) {
    // Every row carries this same description, with an address, a database and a role in it, so
    // the texts can differ through the number only.
    const platform::Status failure = platform::Status::Failure(
        c.number, "open postgresql://quorvel_web@db.internal/quorvel: FATAL:  role \"quorvel_web\" is not permitted");
    const std::string text = PublicDescription(failure);
    EXPECT_EQ(text, c.text) << c.number;
    EXPECT_THAT(text, Not(HasSubstr("quorvel_web"))) << c.number;
  }
}

}  // namespace
}  // namespace quorvel
