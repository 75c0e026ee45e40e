/*
 * Checks the form field lookups on a record built by hand, without a profile or a server.
 */
#include "cgi/cgi_request.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// dZoeken occurs twice with different values, which shows which of the two is found. Its first
// value has spaces at both ends and inside, and exactmatch is present but empty.
CgiRequest WithFields() {
  CgiRequest request;
  request.FormFields = {{"dZoeken", "  cat  dog  "},
                        {"exactmatch", ""},
                        {"tabbed", "\tcat\t"},
                        {"dZoeken", "second"}};
  return request;
}

TEST(GetFormFieldTest, ReturnsTheFirstFieldOfThatExactNameWithoutOuterSpaces) {
  const CgiRequest request = WithFields();
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      // Only spaces are removed, and only at both ends.
      {"dZoeken", "cat  dog"},
      {"tabbed", "\tcat\t"},
      {"exactmatch", ""},
  };
  for (const auto& c : cases) {
    // The starting text tells a stored "" from a value that was not written at all, which matters
    // for exactmatch.
    std::string value = "unchanged";
    ASSERT_TRUE(GetFormField(request, c.name, &value).ok()) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(GetFormFieldTest, MissingFieldIsTheFrameworkErrorAndLeavesTheValue) {
  const CgiRequest request = WithFields();
  // Names compare with case.
  for (const char* name : {"dzoeken", "DZOEKEN", "missing", ""}) {
    std::string value = "unchanged";
    const platform::Status status = GetFormField(request, name, &value);
    EXPECT_EQ(status.number(), platform::kUnknownFormField) << name;
    // Framework errors are numbered above this base.
    EXPECT_GT(status.number(), platform::kFrameworkErrorBase);
    EXPECT_EQ(status.description(), "Unknown form field");
    EXPECT_EQ(value, "unchanged");
  }
}

// An empty value still counts as present, while a record without fields has none.
TEST(HasFormFieldTest, CountsPresenceNotValue) {
  const CgiRequest request = WithFields();
  EXPECT_TRUE(HasFormField(request, "exactmatch"));
  EXPECT_TRUE(HasFormField(request, "dZoeken"));
  EXPECT_FALSE(HasFormField(request, "ExactMatch"));
  EXPECT_FALSE(HasFormField(CgiRequest(), "exactmatch"));
}

}  // namespace
}  // namespace quorvel
