// The connection address of a server store: libpq's own forms, a URI
// (postgresql://, postgres://, with several hosts and parameters) or
// keyword=value pairs (service=name among them).
//
// No password ever stands in an address: the address is kept in the
// options, shown in window texts and written into failure descriptions,
// so one that holds a password is refused before anything connects. The
// password belongs in libpq's password file or in a service file.
#ifndef QUORVEL_PLATFORM_PG_SERVER_ADDRESS_H_
#define QUORVEL_PLATFORM_PG_SERVER_ADDRESS_H_

#include <string_view>

#include "platform/status.h"

namespace quorvel::platform::pg {

// True when the database option `option` names a server rather than a
// folder: a URI that begins with postgresql:// or postgres://, or
// keyword=value pairs whose first keyword is one of libpq's (service=quorvel,
// host=db dbname=quorvel). A folder's path, even one holding '=', is none.
// Without libpq every keyword of lower-case letters and '_' counts.
bool IsServerAddress(std::string_view option);

// Fails with kPasswordInAddress when `address` holds a password (in the
// URI's user part or as a password parameter), saying where the password
// belongs, with kServerAddressInvalid when libpq cannot read it, and as
// LoadLibpq when libpq cannot be loaded. The
// description never repeats the address. `operation` leads it ("open
// index store").
Status CheckServerAddress(std::string_view operation, std::string_view address);

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_SERVER_ADDRESS_H_
