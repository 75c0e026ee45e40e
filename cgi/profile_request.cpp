/*
 * Fills a CgiRequest from a Windows CGI profile. ReadProfileRequest copies the single values
 * first, opens the output file once its name is known, and then reads the list sections, so that a
 * failure in a list can still be answered with a page. WalkSection goes through a section's key
 * names, and each section reader gives it a lambda that parses one value and appends to the
 * request's list. The first failure ends the reading, and entries appended before it stay in the
 * request.
 */
#include "cgi/profile_request.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "cgi/request_values.h"

namespace quorvel {
namespace {

using platform::Status;

constexpr char kCgi[] = "CGI";
constexpr char kSystem[] = "System";

// The message quotes the raw value, which may hold a path; ErrorMessage shows the public
// description in its place on the page.
Status BadForm(std::string_view section, std::string_view name, std::string_view value,
               std::string_view expected) {
  return Status::Failure(platform::kInvalidProcedureCall,
                         "Invalid procedure call or argument: [" + std::string(section) + "] " +
                             std::string(name) + "=" + std::string(value) + " is not of the form " +
                             std::string(expected));
}

// Reads exactly `length` bytes from the start of `path`.
Status ReadFileBytes(platform::FileSystem& files, const std::string& path, std::int32_t length,
                     std::string* bytes) {
  // `length` must not be negative, since the cast to std::size_t would make it a huge count;
  // ReadExternalFields refuses such a value first. The bytes are gathered in a local, so `*bytes`
  // is unchanged on failure.
  std::string data;
  // The file's own size bounds the allocation, not the stated length.
  if (Status read = files.ReadPrefix(path, static_cast<std::size_t>(length), &data); !read.ok()) {
    return read;
  }
  // A longer file is no error, as its first `length` bytes are the value. A file of 7 bytes with a
  // stated length of 10 fails.
  if (data.size() < static_cast<std::size_t>(length)) {
    return Status::Failure(platform::kInputPastEndOfFile,
                           "Input past end of file: " + path + " holds " +
                               std::to_string(data.size()) + " bytes, not " +
                               std::to_string(length));
  }
  *bytes = std::move(data);
  return Status();
}

// Walks the key list of `section`: calls `entry` with each key name while
// the list being filled holds fewer than `most` entries (`count()`). A list
// whose last name lacks its NUL was cut by the buffer, and the names that
// did not fit would be lost unseen.
template <typename Count, typename Entry>
Status WalkSection(const platform::IniProfile& profile, std::string_view section,
                   std::size_t most, Count count, Entry entry) {
  // An empty key asks for the section's key names, each ended by a NUL. For "a\0bc\0" the loop
  // takes "a" at 0 and "bc" at 2, then stops at position 5, the size. An empty list gives success
  // with no entries.
  const std::string list = ReadProfileString(profile, section, "");
  std::size_t position = 0;
  // The count is asked anew in each round because `entry` makes the list grow. Once the list is
  // full the remaining names are not looked at, so a cut among them is not reported.
  while (position < list.size() && count() < most) {
    const std::size_t end = list.find('\0', position);
    if (end == std::string::npos) {
      return Status::Failure(platform::kInvalidProcedureCall,
                             "Invalid procedure call or argument: the key list of section [" +
                                 std::string(section) + "] does not fit " +
                                 std::to_string(platform::kProfileBufferSize) + " characters");
    }
    const std::string name = list.substr(position, end - position);
    if (Status status = entry(name); !status.ok()) return status;
    position = end + 1;
  }
  return Status();
}

Status ReadNamedList(const platform::IniProfile& profile, std::string_view section,
                     std::size_t most, std::vector<NamedValue>* list) {
  auto count = [&] { return list->size(); };
  return WalkSection(profile, section, most, count, [&](const std::string& name) {
    list->push_back({name, ReadProfileString(profile, section, name)});
    return Status();
  });
}

Status ReadExternalFields(const platform::IniProfile& profile, platform::FileSystem& files,
                          std::vector<NamedValue>* list) {
  constexpr char kSection[] = "Form External";
  // The list already holds the literal fields, so both kinds share one limit: after 60 literal
  // fields, 40 external ones still fit.
  auto count = [&] { return list->size(); };
  return WalkSection(profile, kSection, kMaxFormFields, count, [&](const std::string& name) {
    const std::string value = ReadProfileString(profile, kSection, name);
    // "path length"; the length is the last word, so a path with spaces still reads.
    const std::size_t space = value.rfind(' ');
    if (space == std::string::npos) return BadForm(kSection, name, value, "\"path length\"");
    std::int32_t length = 0;
    if (Status status = ParseInt32(std::string_view(value).substr(space + 1),
                                   "[Form External] " + name + " length", &length);
        !status.ok()) {
      return status;
    }
    if (length < 0) return BadForm(kSection, name, value, "\"path length\"");
    std::string path = value.substr(0, space);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    std::string bytes;
    // The file is read before the field is appended, so a file that fails leaves no half-filled
    // field in the list.
    if (Status status = ReadFileBytes(files, path, length, &bytes); !status.ok()) return status;
    list->push_back({name, std::move(bytes)});
    return Status();
  });
}

Status ReadHugeFields(const platform::IniProfile& profile, std::vector<HugeField>* list) {
  constexpr char kSection[] = "Form Huge";
  auto count = [&] { return list->size(); };
  return WalkSection(profile, kSection, kMaxHugeFields, count, [&](const std::string& name) {
    const std::string value = ReadProfileString(profile, kSection, name);
    // "2048 70000" gives offset 2048 and length 70000. The position alone is recorded; the content
    // file is not opened here.
    const std::size_t space = value.find(' ');
    if (space == std::string::npos) return BadForm(kSection, name, value, "\"offset length\"");
    HugeField field{name, 0, 0};
    const std::string what = "[Form Huge] " + name;
    if (Status status = ParseInt32(value.substr(0, space), what + " offset", &field.offset);
        !status.ok()) {
      return status;
    }
    if (Status status = ParseInt32(value.substr(space), what + " length", &field.length);
        !status.ok()) {
      return status;
    }
    list->push_back(std::move(field));
    return Status();
  });
}

// Takes one part off the front of `rest`: a [bracketed] part runs to its
// closing bracket (so a path or file name may hold spaces), any other part
// to the next space. False when a bracket is not closed.
bool TakePart(std::string_view* rest, std::string* part) {
  if (!rest->empty() && rest->front() == '[') {
    const std::size_t close = rest->find(']');
    // Neither `rest` nor `part` has been changed at this point.
    if (close == std::string_view::npos) return false;
    *part = std::string(rest->substr(1, close - 1));
    rest->remove_prefix(close + 1);
  } else {
    const std::size_t space = rest->find(' ');
    *part = std::string(rest->substr(0, space));
    rest->remove_prefix(space == std::string_view::npos ? rest->size() : space);
  }
  // Drops a single space, so two spaces in a row make the next part empty.
  if (!rest->empty() && rest->front() == ' ') rest->remove_prefix(1);
  return true;
}

Status ReadFileFields(const platform::IniProfile& profile, std::vector<FileField>* list) {
  constexpr char kSection[] = "Form File";
  constexpr char kForm[] = "\"[path] length type encoding [file name]\"";
  auto count = [&] { return list->size(); };
  return WalkSection(profile, kSection, kMaxFileFields, count, [&](const std::string& name) {
    const std::string value = ReadProfileString(profile, kSection, name);
    std::string_view rest = value;
    FileField field;
    field.name = name;
    std::string length;
    // The order of the calls is the order of the parts. "[/tmp/u 1] 12 text/plain binary [my
    // file.txt]" gives the path "/tmp/u 1", then "12", "text/plain" and "binary", and leaves "[my
    // file.txt]" in `rest`. Text must follow each of the first three parts, but not the encoding,
    // so a missing file name reads as empty.
    if (!TakePart(&rest, &field.path) || rest.empty() || !TakePart(&rest, &length) ||
        rest.empty() || !TakePart(&rest, &field.content_type) || rest.empty() ||
        !TakePart(&rest, &field.transfer_encoding)) {
      return BadForm(kSection, name, value, kForm);
    }
    // The file name is the rest, brackets and all removed, so a name with
    // spaces the browser sent without brackets still reads whole.
    if (!rest.empty() && rest.front() == '[') {
      // A lone "[" fails here too, so at least two characters remain and the subtraction below
      // cannot wrap around. "[]" gives an empty name.
      if (rest.back() != ']') return BadForm(kSection, name, value, kForm);
      rest = rest.substr(1, rest.size() - 2);
    }
    field.file_name = std::string(rest);
    if (Status status = ParseInt32(length, "[Form File] " + name + " length", &field.length);
        !status.ok()) {
      return status;
    }
    list->push_back(std::move(field));
    return Status();
  });
}

}  // namespace

// Values and key lists are all read through here, so one size limit holds for both; WalkSection's
// check for a cut list relies on it.
std::string ReadProfileString(const platform::IniProfile& profile, std::string_view section,
                              std::string_view key) {
  return profile.GetString(section, key, platform::kProfileBufferSize);
}

// `request` should come in fresh: the lists are appended to, not cleared, and old entries would
// count towards the limits.
Status ReadProfileRequest(const platform::IniProfile& profile, const OpenOutputFile& open_output,
                          CgiRequest* request, platform::FileSystem& files) {
  CgiRequest& r = *request;
  auto cgi = [&](std::string_view key) { return ReadProfileString(profile, kCgi, key); };
  auto system = [&](std::string_view key) { return ReadProfileString(profile, kSystem, key); };
  // The first conversion failure; reported once the response file is open.
  Status conversion;

  r.server_software = cgi("Server Software");
  r.server_name = cgi("Server Name");
  r.request_protocol = cgi("Request Protocol");
  r.server_admin = cgi("Server Admin");
  r.cgi_version = cgi("CGI Version");
  r.request_method = cgi("Request Method");
  r.request_keep_alive = IsYes(cgi("Request Keep-Alive"));
  r.logical_path = cgi("Logical Path");
  r.physical_path = cgi("Physical Path");
  r.executable_path = cgi("Executable Path");
  r.query_string = cgi("Query String");
  r.remote_host = cgi("Remote Host");
  r.remote_address = cgi("Remote Address");
  r.request_range = cgi("Request Range");
  r.referer = cgi("Referer");
  r.from = cgi("From");
  r.user_agent = cgi("User Agent");
  r.authenticated_username = cgi("Authenticated Username");
  r.authenticated_password = cgi("Authenticated Password");
  r.authentication_realm = cgi("Authentication Realm");
  r.authentication_method = cgi("Authentication Method");
  r.content_type = cgi("Content Type");
  if (const std::string text = cgi("Content Length"); text.empty()) {
    r.content_length = 0;
  } else if (Status status = ParseInt32(text, "Content Length", &r.content_length); !status.ok()) {
    if (conversion.ok()) conversion = status;
  }
  if (const std::string text = cgi("Server Port"); text.empty()) {
    r.server_port = -1;
  } else if (Status status = ParseInt32(text, "Server Port", &r.server_port); !status.ok()) {
    // When both numbers are bad, the failure of Content Length is the one kept.
    if (conversion.ok()) conversion = status;
  }
  r.content_file = system("Content File");
  r.output_file = system("Output File");
  // The [CGI] values must be filled in by now, because the callback may already prepare a response
  // from them. A failure to open goes ahead of a held conversion failure, since without the file
  // no page can report either.
  if (Status status = open_output(r.output_file); !status.ok()) return status;
  // Read before the held failure is returned, because the date of the error response depends on
  // it.
  r.gmt_offset_seconds = LeadingNumber(system("GMT Offset"));
  r.debug_mode = IsYes(system("Debug Mode"));
  if (!conversion.ok()) return conversion;

  if (Status s = ReadNamedList(profile, "Accept", kMaxAcceptTypes, &r.AcceptTypes); !s.ok()) {
    return s;
  }
  if (Status s = ReadNamedList(profile, "Extra Headers", kMaxExtraHeaders, &r.ExtraHeaders);
      !s.ok()) {
    return s;
  }
  // Literal fields go in before external ones, so GetFormField, which takes the first match,
  // prefers the literal field when a name occurs in both sections.
  if (Status s = ReadNamedList(profile, "Form Literal", kMaxFormFields, &r.FormFields); !s.ok()) {
    return s;
  }
  if (Status s = ReadExternalFields(profile, files, &r.FormFields); !s.ok()) return s;
  if (Status s = ReadHugeFields(profile, &r.HugeFields); !s.ok()) return s;
  return ReadFileFields(profile, &r.FileFields);
}

}  // namespace quorvel
