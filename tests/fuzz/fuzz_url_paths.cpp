// The URL and path helpers on any text, and the shortcut reader on any file
// content: no crash, and each answer keeps to its cutting rule (a host holds
// no "/", a path and a host come from the text after "//", a file name holds
// no "/", a shortcut's URL comes from the file).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/url_paths.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string text = input.ConsumeRandomLengthString(512);

  const std::string host = quorvel::UrlHost(text);
  QUORVEL_FUZZ_CHECK(host.find('/') == std::string::npos, "host holds a slash");
  const std::size_t slashes = text.find("//");
  if (!host.empty()) {
    QUORVEL_FUZZ_CHECK(text.compare(slashes + 2, host.size(), host) == 0, "host not after //");
  }
  const std::string path = quorvel::UrlPath(text);
  if (!path.empty()) {
    QUORVEL_FUZZ_CHECK(text.size() >= path.size() &&
                           text.compare(text.size() - path.size(), path.size(), path) == 0,
                       "path is not the end of the URL");
  }
  const std::string_view name = quorvel::FileNamePart(text);
  QUORVEL_FUZZ_CHECK(name.find('/') == std::string_view::npos, "file name holds a slash");
  const std::string stripped = quorvel::StripUrlSuffix(text);
  QUORVEL_FUZZ_CHECK(text.compare(0, stripped.size(), stripped) == 0, "suffix strip is no prefix");
  QUORVEL_FUZZ_CHECK(stripped.find(".url") == std::string::npos, "suffix left in place");
  const std::string closed = quorvel::StripTagClose(text);
  QUORVEL_FUZZ_CHECK(text.compare(0, closed.size(), closed) == 0, "tag strip is no prefix");
  std::string slashed = text;
  const std::string returned = quorvel::ToForwardSlashes(slashed);
  QUORVEL_FUZZ_CHECK(returned == slashed && slashed.size() == text.size() &&
                         slashed.find('\\') == std::string::npos,
                     "backslashes left");

  // The rest of the input is the content of an Internet-shortcut file.
  const std::string content = input.ConsumeRemainingBytesAsString();
  const std::string file = quorvel::fuzz::ScratchFile("link.url");
  quorvel::fuzz::WriteWholeFile(file, content);
  std::string url = "unchanged";
  QUORVEL_FUZZ_CHECK(quorvel::ReadUrlShortcut(quorvel::fuzz::ScratchFolder(), file, &url).ok(),
                     "readable shortcut failed");
  QUORVEL_FUZZ_CHECK(url.empty() || content.find(url) != std::string::npos,
                     "URL not from the file");
  return 0;
}
