#include "common/url_paths.h"

#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/pipe_watch.h"
#include "platform/testing/temp_folder.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

struct CutCase {
  const char* input;
  const char* expected;
};

TEST(UrlHostTest, CutsBetweenTheFirstDoubleSlashAndTheNextSlash) {
  constexpr CutCase kCases[] = {
      {"http://host/a/b.htm", "host"},
      {"http://host", "host"},
      // The port stays part of the host.
      {"http://host:81/", "host:81"},
      {"http://host:8080/a", "host:8080"},
      // "ftp://" anywhere, case-sensitive, gives nothing.
      {"ftp://host/x", ""},
      {"http://host/go?to=ftp://x", ""},
      {"FTP://host/x", "host"},
      // Without "//" there is no host.
      {"host/x", ""},
      {"", ""},
      {"//host/x", "host"},
      {"http://", ""},
      {"http:///x", ""},
  };
  for (const CutCase& c : kCases) {
    EXPECT_EQ(UrlHost(c.input), c.expected) << "url \"" << c.input << '"';
  }
}

TEST(UrlPathTest, TakesWhatFollowsTheHostsSlash) {
  constexpr CutCase kCases[] = {
      {"http://host/a/b.htm", "a/b.htm"},
      {"http://host/", ""},
      {"http://host", ""},
      // No exception for ftp here, unlike UrlHost.
      {"ftp://host/x", "x"},
      {"host/x", ""},
      {"", ""},
      // Only the first "//" counts.
      {"http://host/a//b", "a//b"},
      {"http:///x", "x"},
  };
  for (const CutCase& c : kCases) {
    EXPECT_EQ(UrlPath(c.input), c.expected) << "url \"" << c.input << '"';
  }
}

TEST(StripTagCloseTest, CutsTheLastTwoCharactersWhenThePairOccursAnywhere) {
  constexpr CutCase kCases[] = {
      {"http://host/a.htm\">", "http://host/a.htm"},
      {"http://host/a.htm", "http://host/a.htm"},
      // The test looks anywhere, the cut is always at the end.
      {"http://host/\">more", "http://host/\">mo"},
      {"\">", ""},
      {"\"", "\""},
      {">\"", ">\""},
      {"", ""},
  };
  for (const CutCase& c : kCases) {
    EXPECT_EQ(StripTagClose(c.input), c.expected) << "text \"" << c.input << '"';
  }
}

TEST(StripUrlSuffixTest, CutsAtTheFirstLowerCaseSuffix) {
  constexpr CutCase kCases[] = {
      {"Home.url", "Home"},
      {"a.url.url", "a"},
      {"Home.URL", "Home.URL"},
      {"Home", "Home"},
      {".url", ""},
      {"a.urlb", "a"},
      {"", ""},
  };
  for (const CutCase& c : kCases) {
    EXPECT_EQ(StripUrlSuffix(c.input), c.expected) << "name \"" << c.input << '"';
  }
}

TEST(FileNamePartTest, TakesWhatFollowsTheLastSlash) {
  constexpr CutCase kCases[] = {
      {"/web/index.htm", "index.htm"},
      {"index.htm", "index.htm"},
      {"/web/sub/", ""},
      {"", ""},
      {"/", ""},
      // A backslash is an ordinary character of a Linux file name.
      {"C:\\web\\index.htm", "C:\\web\\index.htm"},
      {"/a\\b/c\\d", "c\\d"},
  };
  for (const CutCase& c : kCases) {
    EXPECT_EQ(FileNamePart(c.input), c.expected) << "path \"" << c.input << '"';
  }
}

TEST(ToForwardSlashesTest, ChangesTheCallersStringAndReturnsIt) {
  constexpr CutCase kCases[] = {
      {"docs\\sub\\a.htm", "docs/sub/a.htm"},
      {"docs/sub/a.htm", "docs/sub/a.htm"},
      {"\\\\", "//"},
      {"", ""},
  };
  for (const CutCase& c : kCases) {
    std::string path = c.input;
    EXPECT_EQ(ToForwardSlashes(path), c.expected) << "path \"" << c.input << '"';
    EXPECT_EQ(path, c.expected) << "path \"" << c.input << '"';
  }
}

struct ShortcutCase {
  const char* name;
  const char* content;
  const char* expected;
};

TEST(ReadUrlShortcutTest, TakesTheLastUrlItem) {
  constexpr ShortcutCase kCases[] = {
      {"plain", "[InternetShortcut]\r\nURL=http://host/page.htm\r\n", "http://host/page.htm"},
      {"last wins", "URL=http://one/\r\nURL=http://two/\r\n", "http://two/"},
      {"none", "[InternetShortcut]\r\nIconIndex=0\r\n", ""},
      {"empty file", "", ""},
      // Case counts: "url=" is not recognised.
      {"lower case", "url=http://host/\r\n", ""},
      // A comma ends an item, so the rest of the value is a new item.
      {"comma", "URL=http://x/a,b\r\n", "http://x/a"},
      {"comma then url item", "URL=http://x/a,URL=http://y/\r\n", "http://y/"},
      // The fourth character is skipped whatever it is; "URL" alone is empty.
      {"other separator", "URL:http://host/\n", "http://host/"},
      {"bare URL", "URL=http://host/\nURL\n", ""},
      {"URL and equals only", "URL=http://host/\nURL=\n", ""},
      {"longer name", "URLS=http://host/\n", "=http://host/"},
      // Blanks before an item are skipped.
      {"leading blanks", "   URL=http://host/\n", "http://host/"},
      // Every line end form ends an item.
      {"LF", "[InternetShortcut]\nURL=http://lf/\n", "http://lf/"},
      {"CR", "[InternetShortcut]\rURL=http://cr/\rX=1", "http://cr/"},
      {"no final line end", "[InternetShortcut]\r\nURL=http://host/", "http://host/"},
      // A quoted item runs to the next quote; its quotes are not part of it.
      {"quoted", "\"URL=http://x/a,b\"\r\n", "http://x/a,b"},
      {"quoted then rest", "\"URL=http://x/\" junk,y\r\n", "http://x/"},
      {"unclosed quote", "\"URL=http://x/a,b\r\n", "http://x/a,b\r\n"},
      // A quote inside an item that did not start with one is ordinary.
      {"inner quote", "URL=http://x/\"a\"\n", "http://x/\"a\""},
  };
  for (const ShortcutCase& c : kCases) {
    testing::TempFolder folder;
    folder.Write("link.url", c.content);
    std::string url = "unchanged";
    const platform::Status status = ReadUrlShortcut(folder.path().string(), folder.File("link.url"), &url);
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.ToString();
    EXPECT_EQ(url, c.expected) << c.name;
  }
}

TEST(ReadUrlShortcutTest, ReadsNoFurtherThanTheLimit) {
  // A line of blanks that fills the file up to `room` bytes before the limit.
  const auto padding = [](std::size_t room) {
    return std::string(kMaxShortcutBytes - room - 1, ' ') + "\n";
  };
  struct LimitCase {
    const char* name;
    std::string content;
    const char* expected;
  };
  const LimitCase kCases[] = {
      {"item inside the limit", padding(20) + "URL=http://in/\n", "http://in/"},
      // An item that the limit cuts ends there.
      {"item cut at the limit", padding(13) + "URL=http://in/abc\n", "http://in"},
      // What lies past the limit is not read: the earlier item stays.
      {"item past the limit",
       "URL=http://first/\n" + std::string(kMaxShortcutBytes, 'x') + "\nURL=http://later/\n",
       "http://first/"},
  };
  for (const LimitCase& c : kCases) {
    testing::TempFolder folder;
    folder.Write("big.url", c.content);
    std::string url = "unchanged";
    const platform::Status status = ReadUrlShortcut(folder.path().string(), folder.File("big.url"), &url);
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.ToString();
    EXPECT_EQ(url, c.expected) << c.name;
  }
}

TEST(IsWebAddressTest, AcceptsOnlyHttpAndHttpsInAnyCase) {
  constexpr struct {
    const char* url;
    bool web;
  } kCases[] = {
      {"http://host/", true},
      {"https://host/a?b", true},
      {"HTTP://HOST/", true},
      {"hTtPs://host", true},
      {"http://", true},
      // Addresses that run script or read local data when clicked.
      {"javascript:alert(document.domain)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"vbscript:msgbox", false},
      {"file:///etc/passwd", false},
      // Near misses: the scheme must start the address and be complete.
      {" http://host/", false},
      {"http:/host", false},
      {"http:host", false},
      {"httpx://host", false},
      {"ftp://host/", false},
      {"//host/", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsWebAddress(c.url), c.web) << '"' << c.url << '"';
  }
}

TEST(IsPageAddressTest, AcceptsWebAddressesAndRelativePathsOnly) {
  constexpr struct {
    const char* value;
    bool accepted;
  } kCases[] = {
      // Off, web addresses and paths on the own site.
      {"", true},
      {"http://www.example/", true},
      {"HTTPS://www.example/docs", true},
      {"/docs/", true},
      {"docs/", true},
      {"images/back.gif", true},
      {"../back.gif", true},
      {"./a:b.gif", true},
      {"/cgi-bin/x?a=b:c", true},
      {"back.gif?v=1:2", true},
      // Addresses of another scheme run script or read local data.
      {"javascript:alert(document.domain)", false},
      {"JAVASCRIPT:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"vbscript:msgbox", false},
      {"file:///etc/passwd", false},
      {" javascript:alert(1)", false},
      {"a:b.gif", false},
      // Another host, however its slashes are written.
      {"//evil.example/", false},
      {"\\\\evil.example/", false},
      {"/\\evil.example/", false},
      // A browser drops tabs and line ends from an address.
      {"java\tscript:alert(1)", false},
      {"java\nscript:alert(1)", false},
      {"http://www.example/\r\n", false},
      {"images/\x7f", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsPageAddress(c.value), c.accepted) << '"' << c.value << '"';
  }
  EXPECT_EQ(RefusedAddressOptionText("background"),
            "The option \"background\" is not used: an address on a page must begin with "
            "http:// or https:// or be a relative path");
}

TEST(PercentEncodePathTest, KeepsUnreservedBytesAndSlashes) {
  constexpr CutCase kCases[] = {
      {"sub/page.htm", "sub/page.htm"},
      {"A-Z_a-z.0-9~/x", "A-Z_a-z.0-9~/x"},
      {"", ""},
      // Bytes that end or change an address, in upper-case hexadecimal.
      {"a b.htm", "a%20b.htm"},
      {"a#b.htm", "a%23b.htm"},
      {"a?b.htm", "a%3Fb.htm"},
      {"pct%3C%22.htm", "pct%253C%2522.htm"},
      {"a&b<\"x\">.htm", "a%26b%3C%22x%22%3E.htm"},
      {"a+b;c=d:e", "a%2Bb%3Bc%3Dd%3Ae"},
      {"\\back", "%5Cback"},
      // Bytes of 0x80 and above (a UTF-8 name) byte by byte, control bytes too.
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"\x7f\x01", "%7F%01"},
  };
  for (const CutCase& c : kCases) {
    EXPECT_EQ(PercentEncodePath(c.input), c.expected) << "path \"" << c.input << '"';
  }
}

// The link of a local document: what the two steps give, appended.
TEST(AppendLinkPathTest, IsPercentEncodingOfTheForwardSlashedPath) {
  for (const std::string path : {"sub/page.htm", "", "a b\\c d\\e.htm", "\\\\x\\",
                                 "a&b<\"%5C\".htm", "caf\xc3\xa9\\\x7f"}) {
    std::string copy = path;
    std::string appended = "http://h/";
    AppendLinkPath(path, &appended);
    EXPECT_EQ(appended, "http://h/" + PercentEncodePath(ToForwardSlashes(copy)))
        << "path \"" << path << '"';
  }
}

TEST(ReadUrlShortcutTest, MissingFileIsAFailureAndLeavesTheResult) {
  testing::TempFolder folder;
  std::string url = "unchanged";
  const platform::Status status = ReadUrlShortcut(folder.path().string(), folder.File("missing.url"), &url);
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr(folder.File("missing.url")));
  EXPECT_EQ(url, "unchanged");
}

// A shortcut is read only as a regular file below the documents' folder:
// one replaced after indexing by a pipe or a link out of the site fails at
// once and gives nothing of the file elsewhere.
TEST(ReadUrlShortcutTest, ReadsOnlyARegularFileBelowTheRoot) {
  testing::TempFolder folder;
  folder.Write("outside/secret.url", "URL=http://secret.example/\r\n");
  folder.Write("site/real.url", "URL=http://real.example/\r\n");
  const std::string site = folder.File("site");
  testing::PipeWatch pipe(folder.File("site/pipe.url"));
  ASSERT_TRUE(pipe.made());
  ASSERT_EQ(::symlink(folder.File("outside/secret.url").c_str(), folder.File("site/out.url").c_str()), 0);
  ASSERT_EQ(::symlink("../outside/secret.url", folder.File("site/up.url").c_str()), 0);
  ASSERT_EQ(::symlink("real.url", folder.File("site/in.url").c_str()), 0);
  struct RootCase {
    std::string root;
    std::string path;
    const char* url;  // nullptr: a failure naming the path
  };
  const RootCase kCases[] = {
      {site, site + "/real.url", "http://real.example/"},
      {site + "/", site + "/real.url", "http://real.example/"},
      // A link that stays below the root is a file of the site.
      {site, site + "/in.url", "http://real.example/"},
      {site, site + "/pipe.url", nullptr},
      {site, site + "/out.url", nullptr},
      {site, site + "/up.url", nullptr},
      // A path outside the root, or no root at all.
      {site, folder.File("outside/secret.url"), nullptr},
      {"", site + "/real.url", nullptr},
  };
  for (const RootCase& c : kCases) {
    std::string url = "unchanged";
    const platform::Status status = ReadUrlShortcut(c.root, c.path, &url);
    if (c.url == nullptr) {
      EXPECT_FALSE(status.ok()) << c.path << " below \"" << c.root << '"';
      EXPECT_THAT(status.description(), HasSubstr(c.path));
      EXPECT_EQ(url, "unchanged") << c.path;
    } else {
      ASSERT_TRUE(status.ok()) << c.path << ": " << status.ToString();
      EXPECT_EQ(url, c.url) << c.path;
    }
  }
  EXPECT_EQ(pipe.released(), 0) << "a shortcut read waited on the pipe";
}

TEST(ReadUrlShortcutTest, FolderInPlaceOfTheFileIsAFailure) {
  testing::TempFolder folder;
  folder.Write("dir.url/inside.txt", "x");
  std::string url = "unchanged";
  const platform::Status status = ReadUrlShortcut(folder.path().string(), folder.File("dir.url"), &url);
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.description(), HasSubstr("dir.url"));
  EXPECT_EQ(url, "unchanged");
}

}  // namespace
}  // namespace quorvel
