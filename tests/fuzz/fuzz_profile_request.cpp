// A Windows CGI request from any profile file, served to the end as the
// program serves it: the bytes are written to a profile file, loaded, read
// into the request record, and the request is handled by the web search over
// a small index of its own; the response goes to a file of this process
// whatever "Output File" names, and a failure becomes the error response.
// Nothing may crash, and every request gets a response.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "cgi/cgi_framework.h"
#include "cgi/profile_request.h"
#include "cgi/testing/index_fixture.h"
#include "cgi/web_search.h"
#include "platform/ini_profile.h"
#include "platform/registry_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::platform::Status;

std::tm FixedClock() {
  std::tm time{};
  time.tm_year = 99;
  time.tm_mon = 11;
  time.tm_mday = 31;
  time.tm_hour = 23;
  time.tm_min = 59;
  return time;
}

// The index and options every request is served from (made once).
const quorvel::platform::RegistryStore& Store() {
  static const quorvel::platform::RegistryStore store = [] {
    namespace fs = std::filesystem;
    const std::string db = quorvel::fuzz::ScratchFile("db");
    const std::string site = quorvel::fuzz::ScratchFile("site");
    fs::create_directories(db);
    fs::create_directories(site);
    quorvel::fuzz::WriteWholeFile(site + "/garden.htm", "roses and tulips\n");
    quorvel::fuzz::WriteWholeFile(site + "/shop.url", "[InternetShortcut]\nURL=http://shop.example/\n");
    const std::vector<quorvel::testing::IndexPair> pairs = {
        {"roses", site + "/garden.htm"},   {"tulips", site + "/garden.htm"},
        {"Garden", site + "/shop.url"},    {"roses", site + "/shop.url"},
        {"o'neill", site + "/quote's.htm"}, {"a<b>", site + "/<odd>&.htm"},
    };
    if (!quorvel::testing::CreateIndexDatabase(db + "/Quorvel.mdb", pairs).ok() ||
        !quorvel::testing::WriteSearchOptions(quorvel::fuzz::ScratchFile("registry"),
                                              {{"database", db + "/"},
                                               {"text", site + "/"},
                                               {"http", "http://own.example/"},
                                               {"background", "back.gif"}})
             .ok()) {
      std::abort();
    }
    return quorvel::platform::RegistryStore(quorvel::fuzz::ScratchFile("registry"));
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quorvel::platform::RegistryStore& store = Store();
  const std::string profile_path = quorvel::fuzz::ScratchFile("request.ini");
  const std::string output_path = quorvel::fuzz::ScratchFile("response.out");
  quorvel::fuzz::WriteWholeFile(profile_path,
                                std::string_view(reinterpret_cast<const char*>(data), size));

  quorvel::platform::IniProfile profile;
  QUORVEL_FUZZ_CHECK(quorvel::platform::IniProfile::Load(profile_path, &profile).ok(),
                     "profile did not load");
  quorvel::CgiFramework cgi(quorvel::CgiInterface::kWindows, FixedClock);
  // The named output file is never opened: the bytes could name any path.
  const Status read = quorvel::ReadProfileRequest(
      profile, [&](const std::string&) { return cgi.output().OpenFile(output_path); },
      &cgi.request());
  QUORVEL_FUZZ_CHECK(cgi.output().is_open(), "output not opened");

  Status status = read;
  if (status.ok()) status = quorvel::HandleRequest(cgi, store);
  const Status written = status.ok() ? cgi.output().Close() : cgi.WriteErrorResponse(status);
  QUORVEL_FUZZ_CHECK(written.ok(), written.description().c_str());
  return 0;
}
