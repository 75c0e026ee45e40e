#include "indexer/core/access_keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(AccessKeyTest, IsTheLetterAfterTheFirstLoneAmpersand) {
  EXPECT_EQ(AccessKey("&Input"), 'I');
  EXPECT_EQ(AccessKey("update after &Moving word"), 'M');
  EXPECT_EQ(AccessKey("&options"), 'O');
  EXPECT_EQ(AccessKey("Fish && &Chips"), 'C');  // "&&" is an ampersand
  EXPECT_EQ(AccessKey("Fish && Chips"), 0);
  EXPECT_EQ(AccessKey("No key"), 0);
  EXPECT_EQ(AccessKey("Trailing &"), 0);
  EXPECT_EQ(AccessKey(""), 0);
}

TEST(PickAccessKeyTest, FirstPressLeftmostThenEachNextInTurn) {
  // The main window's titles: I and O are shared.
  const std::vector<std::string> titles = {"&File", "&Input", "&Output", "&Options", "&Info"};
  const struct {
    const char* what;
    int current;
    char key;
    int index;
    bool only;
  } cases[] = {
      // Nothing highlighted: the leftmost title with the key.
      {"first press", -1, 'I', 1, false},
      {"either case", -1, 'i', 1, false},
      // On a title with the key: the next one, after the last the first.
      {"second press", 1, 'I', 4, false},
      {"third press", 4, 'I', 1, false},
      {"output then options", 2, 'O', 3, false},
      {"options then output", 3, 'O', 2, false},
      // On a title without the key: the leftmost one with it.
      {"from another title", 0, 'O', 2, false},
      {"from another title, past it", 4, 'O', 2, false},
      // A key no other title has is chosen at once, wherever the highlight is.
      {"only one", -1, 'F', 0, true},
      {"only one, on it", 0, 'F', 0, true},
      // No title with the key.
      {"none", -1, 'X', -1, false},
      {"no key", -1, 0, -1, false},
  };
  for (const auto& c : cases) {
    const AccessKeyPick pick = PickAccessKey(titles, c.current, c.key);
    EXPECT_EQ(pick.index, c.index) << c.what;
    EXPECT_EQ(pick.only, c.only) << c.what;
  }
}

TEST(PickAccessKeyTest, EntriesThatCannotBePickedDoNotCount) {
  // The Info menu: "&Software" is hidden, so "&System" is the only S.
  const std::vector<std::string> items = {"&System", "", "&About", "&WebSite"};
  EXPECT_EQ(PickAccessKey(items, -1, 'S').index, 0);
  EXPECT_TRUE(PickAccessKey(items, -1, 'S').only);
  // The word list's File menu with its separators: E is shared.
  const std::vector<std::string> file = {"&Empty", "", "&Import", "&Export", "", "&Finish"};
  EXPECT_EQ(PickAccessKey(file, -1, 'E').index, 0);
  EXPECT_EQ(PickAccessKey(file, 0, 'E').index, 3);
  EXPECT_EQ(PickAccessKey(file, 3, 'E').index, 0);
  EXPECT_EQ(PickAccessKey(file, 2, 'E').index, 0);
  EXPECT_FALSE(PickAccessKey(file, 0, 'E').only);
}

}  // namespace
}  // namespace quorvel
