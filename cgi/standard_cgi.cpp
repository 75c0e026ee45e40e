#include "cgi/standard_cgi.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "cgi/request_values.h"
#include "platform/ascii_text.h"

// POSIX leaves it to the program to declare this variable, and it must be at global scope to name
// the library's own.
extern char** environ;

namespace quorvel {
namespace {

using platform::Status;

// Must stay in lower case, since it is compared with a case-folded media type.
constexpr char kFormContentType[] = "application/x-www-form-urlencoded";

Status DecodeComponent(std::string_view text, std::string* decoded) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      const int high = i + 1 < text.size() ? platform::HexDigitValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? platform::HexDigitValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        const std::string escape(text.substr(i, std::min<std::size_t>(3, text.size() - i)));
        return Status::Failure(platform::kBadRequestBody,
                               "Malformed %-escape \"" + escape + "\" in the form data");
      }
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  *decoded = std::move(out);
  return Status();
}

// "HTTP_ACCEPT_LANGUAGE" -> "Accept-Language".
std::string HeaderName(std::string_view variable) {
  std::string name;
  bool word_start = true;
  for (char c : variable) {
    if (c == '_') {
      name += '-';
      word_start = true;
    } else {
      // The first character of a word is kept as it is, so the capital comes from the variable's
      // own upper case.
      name += word_start ? c : platform::FoldCase(c);
      word_start = false;
    }
  }
  return name;
}

// HTTP_ variables that have a place of their own in the request record, and
// credentials, which stay out of it.
bool IsMappedHeader(std::string_view variable) {
  // Whole names are compared: HTTP_ACCEPT_LANGUAGE does not match HTTP_ACCEPT and so stays an
  // extra header.
  for (std::string_view mapped :
       {"HTTP_ACCEPT", "HTTP_REFERER", "HTTP_USER_AGENT", "HTTP_FROM", "HTTP_RANGE",
        "HTTP_AUTHORIZATION", "HTTP_PROXY_AUTHORIZATION", "HTTP_COOKIE"}) {
    if (variable == mapped) return true;
  }
  return false;
}

// "text/html,application/xml;q=0.9" -> text/html=Yes, application/xml=q=0.9.
void ParseAccept(std::string_view accept, std::vector<NamedValue>* types) {
  while (!accept.empty() && types->size() < kMaxAcceptTypes) {
    const std::size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
    const std::size_t semicolon = item.find(';');
    const std::string_view type = platform::Trim(item.substr(0, semicolon));
    if (type.empty()) continue;
    const std::string_view parameters =
        semicolon == std::string_view::npos ? "Yes" : platform::Trim(item.substr(semicolon + 1));
    types->push_back({std::string(type), std::string(parameters)});
  }
}

Status ReadBody(platform::ReadableFile& input, std::size_t length, std::string* body) {
  std::string data(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    std::size_t n = 0;
    if (Status read = input.Read(data.data() + got, length - got, &n); !read.ok()) return read;
    if (n == 0) break;
    got += n;
  }
  if (got < length) {
    return Status::Failure(platform::kBadRequestBody, "The request body ended after " + std::to_string(got) +
                                                " of the " + std::to_string(length) +
                                                " bytes that CONTENT_LENGTH announced");
  }
  *body = std::move(data);
  return Status();
}

// The value of `name`, "" when it is not set.
std::string Variable(const Environment& environment, std::string_view name) {
  const std::string* value = FindVariable(environment, name);
  return value == nullptr ? std::string() : *value;
}

}  // namespace

Environment SystemEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    // Only the first "=" separates, so "QUERY_STRING=a=b" has the value "a=b".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.push_back(
        {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
  }
  return environment;
}

// The match is exact in case, and the first of several equal names wins. The pointer leads into
// `environment` and is valid only while that is unchanged; nullptr tells an unset variable from an
// empty one.
const std::string* FindVariable(const Environment& environment, std::string_view name) {
  for (const NamedValue& variable : environment) {
    if (variable.name == name) return &variable.value;
  }
  return nullptr;
}

// Splits at "&" and "=" before decoding, so escaped ones stay data: "a=1&&b&c=x%26y" gives a="1",
// b="" and c="x&y". Fields are gathered aside and appended at the end, so a malformed escape
// leaves *fields as it was.
Status DecodeFormBody(std::string_view body, std::vector<NamedValue>* fields) {
  std::vector<NamedValue> decoded;
  // Fields already in the list count towards the limit. Once it is reached, the rest of the body
  // is dropped without an error and its escapes are not checked.
  while (!body.empty() && fields->size() + decoded.size() < kMaxFormFields) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    NamedValue field;
    if (Status s = DecodeComponent(pair.substr(0, equals), &field.name); !s.ok()) return s;
    if (equals != std::string_view::npos) {
      if (Status s = DecodeComponent(pair.substr(equals + 1), &field.value); !s.ok()) return s;
    }
    decoded.push_back(std::move(field));
  }
  for (NamedValue& field : decoded) fields->push_back(std::move(field));
  return Status();
}

Status ReadStandardRequest(const Environment& environment, int body_fd,
                           std::int64_t gmt_offset_seconds, CgiRequest* request) {
  ReadStandardVariables(environment, gmt_offset_seconds, request);
  return ReadStandardBody(environment, body_fd, request);
}

void ReadStandardVariables(const Environment& environment, std::int64_t gmt_offset_seconds,
                           CgiRequest* request) {
  const auto get = [&environment](std::string_view name) { return Variable(environment, name); };
  CgiRequest& r = *request;
  r.server_software = get("SERVER_SOFTWARE");
  r.server_name = get("SERVER_NAME");
  r.request_protocol = get("SERVER_PROTOCOL");
  r.server_admin = get("SERVER_ADMIN");
  r.cgi_version = get("GATEWAY_INTERFACE");
  r.request_method = get("REQUEST_METHOD");
  // The value is folded because clients write "Keep-Alive" too, and searched because the header
  // may list several options.
  r.request_keep_alive =
      platform::FoldCase(get("HTTP_CONNECTION")).find("keep-alive") != std::string::npos;
  r.logical_path = get("PATH_INFO");
  r.physical_path = get("PATH_TRANSLATED");
  r.executable_path = get("SCRIPT_NAME");
  r.query_string = get("QUERY_STRING");
  r.remote_host = get("REMOTE_HOST");
  r.remote_address = get("REMOTE_ADDR");
  r.request_range = get("HTTP_RANGE");
  r.referer = get("HTTP_REFERER");
  r.from = get("HTTP_FROM");
  r.user_agent = get("HTTP_USER_AGENT");
  r.authenticated_username = get("REMOTE_USER");
  r.authentication_method = get("AUTH_TYPE");
  r.content_type = get("CONTENT_TYPE");
  r.gmt_offset_seconds = gmt_offset_seconds;
  ParseAccept(get("HTTP_ACCEPT"), &r.AcceptTypes);
  for (const NamedValue& variable : environment) {
    if (r.ExtraHeaders.size() >= kMaxExtraHeaders) break;
    // With position 0, rfind tests only the start of the name, so it acts as a prefix check. The 5
    // characters cut off below are "HTTP_".
    if (variable.name.rfind("HTTP_", 0) != 0 || IsMappedHeader(variable.name)) continue;
    r.ExtraHeaders.push_back({HeaderName(variable.name.substr(5)), variable.value});
  }
}

Status ReadStandardBody(const Environment& environment, int body_fd, CgiRequest* request,
                        platform::FileSystem& files) {
  const auto get = [&environment](std::string_view name) { return Variable(environment, name); };
  CgiRequest& r = *request;
  if (const std::string port = get("SERVER_PORT"); !port.empty()) {
    if (Status s = ParseInt32(port, "SERVER_PORT", &r.server_port); !s.ok()) return s;
  }
  if (const std::string length = get("CONTENT_LENGTH"); !length.empty()) {
    if (Status s = ParseInt32(length, "CONTENT_LENGTH", &r.content_length); !s.ok()) return s;
  }
  if (r.content_length < 0) {
    return Status::Failure(platform::kBadRequestBody,
                           "CONTENT_LENGTH " + std::to_string(r.content_length) + " is negative");
  }
  if (r.content_length == 0) return Status();
  if (static_cast<std::size_t>(r.content_length) > kMaxRequestBody) {
    return Status::Failure(platform::kRequestBodyTooLarge,
                           "The request body of " + std::to_string(r.content_length) +
                               " bytes is larger than the " + std::to_string(kMaxRequestBody) +
                               " bytes this program reads");
  }
  const std::string media_type = platform::FoldCase(
      platform::Trim(std::string_view(r.content_type).substr(0, r.content_type.find(';'))));
  if (media_type != kFormContentType) {
    return Status::Failure(platform::kUnsupportedContentType,
                           "The request body is of type \"" + r.content_type +
                               "\"; this program reads only " + kFormContentType);
  }
  std::string body;
  const std::unique_ptr<platform::ReadableFile> input = files.ReadDescriptor(body_fd, "request body");
  if (Status s = ReadBody(*input, static_cast<std::size_t>(r.content_length), &body); !s.ok()) {
    return s;
  }
  return DecodeFormBody(body, &r.FormFields);
}

}  // namespace quorvel
