// The request record of one web request, as the web server handed it over
// (a Windows CGI profile, or the standard CGI environment and body), and the
// access to its form fields.
//
// A CgiRequest is filled once when the program starts and not changed
// afterwards. Form field values are decoded text: the program decodes
// nothing of its own beyond what the interface hands it.
#ifndef QUORVEL_CGI_CGI_REQUEST_H_
#define QUORVEL_CGI_CGI_REQUEST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace quorvel {

// The most entries each list takes; entries beyond are ignored.
inline constexpr std::size_t kMaxAcceptTypes = 100;
inline constexpr std::size_t kMaxExtraHeaders = 100;
inline constexpr std::size_t kMaxFormFields = 100;  // literal and external together
inline constexpr std::size_t kMaxHugeFields = 100;
inline constexpr std::size_t kMaxFileFields = 16;

struct NamedValue {
  std::string name;
  std::string value;
  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

// A form field too large for the profile: it stays in the content file.
struct HugeField {
  std::string name;
  std::int32_t offset = 0;  // bytes from the start of the content file
  std::int32_t length = 0;  // bytes
  friend bool operator==(const HugeField&, const HugeField&) = default;
};

// An uploaded file, kept by the server in a file of its own.
struct FileField {
  std::string name;
  std::string path;
  std::int32_t length = 0;  // bytes
  std::string content_type;
  std::string transfer_encoding;
  std::string file_name;  // the name the browser sent
  friend bool operator==(const FileField&, const FileField&) = default;
};

struct CgiRequest {
  // [CGI]
  std::string server_software;
  std::string server_name;
  std::string request_protocol;
  std::string server_admin;
  std::string cgi_version;
  std::string request_method;
  bool request_keep_alive = false;
  std::string logical_path;
  std::string physical_path;
  std::string executable_path;
  std::string query_string;
  std::string remote_host;
  std::string remote_address;
  std::string request_range;
  std::string referer;
  std::string from;
  std::string user_agent;
  std::string authenticated_username;
  // Kept in memory only: nothing writes it to a page, a file or a log.
  std::string authenticated_password;
  std::string authentication_realm;
  std::string authentication_method;
  std::string content_type;
  std::int32_t content_length = 0;  // bytes; 0 when the server gave none
  std::int32_t server_port = -1;    // -1 when the server gave none
  // [System]
  std::string content_file;
  std::string output_file;
  std::int64_t gmt_offset_seconds = 0;  // local time minus GMT
  bool debug_mode = false;

  std::vector<NamedValue> AcceptTypes;
  std::vector<NamedValue> ExtraHeaders;
  std::vector<NamedValue> FormFields;  // in the order the server gave them
  std::vector<HugeField> HugeFields;
  std::vector<FileField> FileFields;
};

// Stores in *value the value of the first form field named exactly `name`
// (case counts), without its leading and trailing spaces. Fails with
// kUnknownFormField ("Unknown form field") when there is none; *value is
// then unchanged.
platform::Status GetFormField(const CgiRequest& request, std::string_view name,
                              std::string* value);

// True when a form field is named exactly `name`, whatever its value.
bool HasFormField(const CgiRequest& request, std::string_view name);

}  // namespace quorvel

#endif  // QUORVEL_CGI_CGI_REQUEST_H_
