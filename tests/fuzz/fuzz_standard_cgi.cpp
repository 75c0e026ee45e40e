// A standard CGI request from any environment and body, served to the end:
// the environment variables and the body come from the input, the body is
// read from a descriptor as a web server hands it over, and the request is
// handled by the web search over a small index of its own, its response
// going to /dev/null, also with result pages on (a GET then searches too).
// Besides crashes this checks that a decoded form body
// survives being encoded again, and that number conversions give the value
// their text spells.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "cgi/cgi_framework.h"
#include "cgi/request_values.h"
#include "cgi/standard_cgi.h"
#include "cgi/testing/index_fixture.h"
#include "cgi/web_search.h"
#include "common/document_titles.h"
#include "common/search_words.h"
#include "platform/ascii_text.h"
#include "platform/database.h"
#include "platform/registry_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorvel::NamedValue;
using quorvel::platform::Status;

constexpr const char* kVariables[] = {
    "GATEWAY_INTERFACE", "REQUEST_METHOD", "PATH_INFO",       "SCRIPT_NAME",
    "CONTENT_TYPE",      "CONTENT_LENGTH", "SERVER_PORT",     "QUERY_STRING",
    "HTTP_ACCEPT",       "HTTP_CONNECTION", "HTTP_USER_AGENT", "HTTP_X_FORWARDED_FOR",
    "HTTP_",             "SERVER_SOFTWARE", "REMOTE_ADDR",     "HTTP_COOKIE",
};

std::tm FixedClock() {
  std::tm time{};
  time.tm_year = 124;
  time.tm_mday = 1;
  return time;
}

// Three option stores over one small index: one whose database is there, one
// whose database folder is missing (every search then fails on the open),
// and the first with result pages of two rows (`pagesize`), whose titles a
// run would store. The index lists a shortcut to a script address and
// documents whose names need percent-encoding.
const quorvel::platform::RegistryStore& Store(bool database_missing, bool paged) {
  static const quorvel::platform::RegistryStore stores[3] = {
      [] {
        const std::string db = quorvel::fuzz::ScratchFile("db");
        const std::string site = quorvel::fuzz::ScratchFile("site");
        std::filesystem::create_directories(db);
        std::filesystem::create_directories(site);
        quorvel::fuzz::WriteWholeFile(site + "/js.url", "URL=javascript:alert(1)\r\n");
        const std::vector<quorvel::testing::IndexPair> pairs = {
            {"roses", "/site/garden.htm"},   {"tulips", "/site/garden.htm"},
            {"it's", "/site/o'k.htm"},       {"roses", site + "/js.url"},
            {"roses", site + "/a b#?%.htm"}, {"tulips", site + "/caf\xc3\xa9.htm"}};
        if (!quorvel::testing::CreateIndexDatabase(db + "/Quorvel.mdb", pairs).ok() ||
            !quorvel::testing::WriteSearchOptions(
                 quorvel::fuzz::ScratchFile("registry"),
                 {{"database", db + "/"}, {"text", site + "/"}, {"http", "http://h/"}})
                 .ok()) {
          std::abort();
        }
        return quorvel::platform::RegistryStore(quorvel::fuzz::ScratchFile("registry"));
      }(),
      [] {
        if (!quorvel::testing::WriteSearchOptions(
                 quorvel::fuzz::ScratchFile("registry-missing"),
                 {{"database", quorvel::fuzz::ScratchFile("gone") + "/"}, {"http", "http://h/"}})
                 .ok()) {
          std::abort();
        }
        return quorvel::platform::RegistryStore(quorvel::fuzz::ScratchFile("registry-missing"));
      }(),
      [] {
        const std::string db = quorvel::fuzz::ScratchFile("db");
        const std::string site = quorvel::fuzz::ScratchFile("site");
        quorvel::fuzz::WriteWholeFile(
            site + "/garden.htm",
            "<title><script>alert(1)</script>&lt;b&gt;</title>\n<p>roses &amp; \"tulips\"</p>\n");
        std::unique_ptr<quorvel::platform::Database> database;
        quorvel::TitlesReport report;
        if (!quorvel::platform::Database::Open(db + "/Quorvel.mdb", &database).ok() ||
            !database->Execute("INSERT INTO inhoud (bestand, grootte) VALUES (?, '90')",
                               {site + "/garden.htm"}).ok() ||
            !quorvel::StoreDocumentTitles(*database, site + "/",
                                          quorvel::platform::FileSystem::Default(), &report)
                 .ok() ||
            !database->Close().ok() ||
            !quorvel::testing::WriteSearchOptions(
                 quorvel::fuzz::ScratchFile("registry-paged"),
                 {{"database", db + "/"}, {"text", site + "/"}, {"http", "http://h/"},
                  {"pagesize", "2"}})
                 .ok()) {
          std::abort();
        }
        return quorvel::platform::RegistryStore(quorvel::fuzz::ScratchFile("registry-paged"));
      }(),
  };
  return stores[database_missing ? 1 : (paged ? 2 : 0)];
}

// What any page must hold to: no script address in a link, every local link
// percent-encoded below the site address, no folder of the server unless the
// visitor typed it, and the plain message for a search of too many words.
void CheckPage(const quorvel::CgiRequest& request, const quorvel::Environment& environment,
               const std::string& page) {
  QUORVEL_FUZZ_CHECK(page.find("HREF=\"javascript") == std::string::npos, "script link");
  for (std::size_t at = page.find("HREF=\"http://h/"); at != std::string::npos;
       at = page.find("HREF=\"http://h/", at + 1)) {
    const std::size_t start = at + 16;
    for (std::size_t i = start; i < page.size() && page[i] != '"'; ++i) {
      const char c = page[i];
      const bool plain = quorvel::platform::IsAsciiLetter(c) || (c >= '0' && c <= '9') ||
                         c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '%';
      QUORVEL_FUZZ_CHECK(plain, "local link not percent-encoded");
    }
  }
  // Everything the visitor sent, as sent and as decoded: the page may echo it.
  std::string typed;
  for (const NamedValue& field : request.FormFields) typed += field.name + field.value + '\n';
  for (const NamedValue& variable : environment) typed += variable.value + '\n';
  const std::string scratch = quorvel::fuzz::ScratchFolder();
  QUORVEL_FUZZ_CHECK(page.find(scratch) == std::string::npos ||
                         typed.find(scratch) != std::string::npos,
                     "a server folder on the page");
  std::string search;
  if (quorvel::GetFormField(request, "dZoeken", &search).ok() &&
      quorvel::CountSearchWords(search) > quorvel::kMaxSearchWords &&
      page.find("<H2>There was a problem:</H2>") != std::string::npos) {
    QUORVEL_FUZZ_CHECK(page.find(quorvel::TooManySearchWordsText()) != std::string::npos,
                       "too many words without the plain message");
  }
}

std::string PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

// The decimal form of a number text as ParseInt32 reads it (spaces around,
// a sign, digits), or "" when the text is not of that form.
std::string CanonicalNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return "";
  for (char c : text) {
    if (c < '0' || c > '9') return "";
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text == "0") return "0";
  return (negative ? "-" : "") + std::string(text);
}

void CheckNumber(const std::string& text) {
  std::int32_t value = 7;
  const Status status = quorvel::ParseInt32(text, "n", &value);
  const std::string canonical = CanonicalNumber(text);
  if (status.ok()) {
    QUORVEL_FUZZ_CHECK(std::to_string(value) == canonical, text.c_str());
  } else {
    QUORVEL_FUZZ_CHECK(value == 7, "value changed on failure");
    if (canonical.empty()) {
      QUORVEL_FUZZ_CHECK(status.number() == quorvel::platform::kTypeMismatch ||
                             status.number() == quorvel::platform::kOverflow,
                         text.c_str());
    } else {
      QUORVEL_FUZZ_CHECK(status.number() == quorvel::platform::kOverflow, text.c_str());
    }
  }
}

void CheckFormBody(const std::string& body) {
  std::vector<NamedValue> fields = {{"kept", "as it was"}};
  const Status status = quorvel::DecodeFormBody(body, &fields);
  if (!status.ok()) {
    QUORVEL_FUZZ_CHECK(fields.size() == 1, "fields changed on failure");
    return;
  }
  QUORVEL_FUZZ_CHECK(fields.size() <= quorvel::kMaxFormFields, "too many fields");
  std::string encoded;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (!encoded.empty()) encoded += '&';
    encoded += PercentEncode(fields[i].name) + "=" + PercentEncode(fields[i].value);
  }
  std::vector<NamedValue> again = {{"kept", "as it was"}};
  QUORVEL_FUZZ_CHECK(quorvel::DecodeFormBody(encoded, &again).ok(), "encoded body refused");
  QUORVEL_FUZZ_CHECK(again == fields, "fields changed by a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  quorvel::Environment environment;
  const int count = input.ConsumeIntegralInRange<int>(0, 12);
  for (int i = 0; i < count; ++i) {
    const char* name = input.PickValueInArray(kVariables);
    environment.push_back({name, input.ConsumeRandomLengthString(256)});
  }
  const bool announce_length = input.ConsumeBool();
  const bool database_missing = input.ConsumeBool();
  const bool paged = input.ConsumeBool();
  const std::string body = input.ConsumeRemainingBytesAsString();
  if (announce_length) environment.push_back({"CONTENT_LENGTH", std::to_string(body.size())});

  CheckFormBody(body);
  for (const NamedValue& variable : environment) {
    if (variable.name == "CONTENT_LENGTH" || variable.name == "SERVER_PORT") {
      CheckNumber(variable.value);
    }
  }

  // The body as a server hands it over: a descriptor to read from.
  const int body_fd = ::memfd_create("body", MFD_CLOEXEC);
  QUORVEL_FUZZ_CHECK(body_fd >= 0, "memfd_create");
  QUORVEL_FUZZ_CHECK(::write(body_fd, body.data(), body.size()) ==
                         static_cast<ssize_t>(body.size()),
                     "body write");
  ::lseek(body_fd, 0, SEEK_SET);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  QUORVEL_FUZZ_CHECK(null_fd >= 0, "/dev/null");

  quorvel::CgiFramework cgi(quorvel::CgiInterface::kStandard, FixedClock);
  cgi.output().UseDescriptor(null_fd);
  Status status = quorvel::ReadStandardRequest(environment, body_fd, 3600, &cgi.request());
  if (status.ok()) status = quorvel::HandleRequest(cgi, Store(database_missing, paged));
  if (status.ok()) CheckPage(cgi.request(), environment, cgi.output().pending());
  const Status written = status.ok() ? cgi.output().Close() : cgi.WriteErrorResponse(status);
  QUORVEL_FUZZ_CHECK(written.ok(), written.description().c_str());
  ::close(null_fd);
  ::close(body_fd);
  return 0;
}
