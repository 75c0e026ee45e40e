#include "platform/pg/server_address.h"

#include <libpq-fe.h>

#include <string>

#include "platform/ascii_text.h"
#include "platform/failure_numbers.h"
#include "platform/pg/libpq_loader.h"

namespace quorvel::platform::pg {

bool IsServerAddress(std::string_view option) {
  option = Trim(option);
  if (StartsWithNoCase(option, "postgresql://") || StartsWithNoCase(option, "postgres://")) return true;
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string keyword(Trim(option.substr(0, equals)));
  if (keyword.empty() || keyword.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) {
    return false;
  }
  // Without libpq its keywords are unknown: the form alone decides, so that
  // opening the store says libpq is missing instead of taking the option
  // for a folder (which the indexer would make).
  if (!LoadLibpq("read the database option").ok()) return true;
  PQconninfoOption* defaults = PQconndefaults();
  bool known = false;
  for (const PQconninfoOption* o = defaults; o != nullptr && o->keyword != nullptr; ++o) {
    if (keyword == o->keyword) known = true;
  }
  PQconninfoFree(defaults);
  return known;
}

Status CheckServerAddress(std::string_view operation, std::string_view address) {
  if (Status status = LoadLibpq(operation); !status.ok()) return status;
  const std::string text(address);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (options == nullptr) {
    // libpq's message may quote the address, and so a password in it.
    if (error != nullptr) PQfreemem(error);
    return Status::Failure(kServerAddressInvalid,
                           std::string(operation) +
                               ": the database option is not a connection address libpq can read");
  }
  bool has_password = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val != nullptr) has_password = true;
  }
  PQconninfoFree(options);
  if (has_password) {
    return Status::Failure(
        kPasswordInAddress,
        std::string(operation) +
            ": the connection address in the database option holds a password; a password "
            "does not belong in the options: put it in libpq's password file (~/.pgpass, or "
            "the file PGPASSFILE names, readable by its owner only) or in a service file "
            "(~/.pg_service.conf or PGSERVICEFILE, named in the address with service=), and "
            "remove it from the address");
  }
  return Status();
}

}  // namespace quorvel::platform::pg
