// libpq, loaded when it is first needed rather than when a program starts.
//
// No program links libpq: the web search starts once per request, and libpq
// with what it needs (TLS, Kerberos, LDAP: about twenty shared libraries)
// would be loaded and relocated at every start, also for a site whose index
// is a file. libpq_loader.cpp defines every libpq function the server store
// calls; each forwards to libpq.so.5, opened with dlopen on the first call
// of any of them (once per process, safe from any thread). Callers keep
// including libpq-fe.h for its types and call libpq as usual.
//
// Before a first connection the server store calls LoadLibpq, so that a
// machine without libpq gets a failure that says so. Called without libpq,
// a function does nothing and answers as libpq does for a missing
// connection or result: null, 0, CONNECTION_BAD, PGRES_FATAL_ERROR, "".
#ifndef QUORVEL_PLATFORM_PG_LIBPQ_LOADER_H_
#define QUORVEL_PLATFORM_PG_LIBPQ_LOADER_H_

#include <string_view>

#include "platform/status.h"

namespace quorvel::platform::pg {

// The file the functions forward to, found as the dynamic loader finds
// libraries (ld.so.cache, the system's library folders).
inline constexpr std::string_view kLibpqFile = "libpq.so.5";

// Loads kLibpqFile and every function of it that the server store uses, on
// the first call; later calls give the same outcome at once. Fails with
// kServerError, `operation` leading a description that names the file and
// the dynamic loader's reason: the file is missing or unreadable, it lacks
// one of the functions (the function is named), or the program is linked
// statically and cannot load shared libraries.
Status LoadLibpq(std::string_view operation);

// As LoadLibpq's checks, on `file` instead of kLibpqFile and without using
// it afterwards: the file is opened, every function looked up, and the
// file closed again. For tests of the failures.
Status ProbeLibpq(std::string_view operation, const char* file);

}  // namespace quorvel::platform::pg

#endif  // QUORVEL_PLATFORM_PG_LIBPQ_LOADER_H_
