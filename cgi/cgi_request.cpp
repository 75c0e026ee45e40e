/*
 * Looks up form fields by walking the list in the server's order, comparing names exactly.
 */
#include "cgi/cgi_request.h"

namespace quorvel {

platform::Status GetFormField(const CgiRequest& request, std::string_view name,
                              std::string* value) {
  for (const NamedValue& field : request.FormFields) {
    if (field.name != name) continue;
    // Trimming a view leaves the stored field as it is. A value of only spaces becomes "" and
    // still succeeds.
    std::string_view text = field.value;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    *value = std::string(text);
    return platform::Status();
  }
  return platform::Status::Failure(platform::kUnknownFormField, "Unknown form field");
}

bool HasFormField(const CgiRequest& request, std::string_view name) {
  for (const NamedValue& field : request.FormFields) {
    if (field.name == name) return true;
  }
  return false;
}

}  // namespace quorvel
