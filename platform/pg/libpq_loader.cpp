/*
 * Forwards calls of libpq's functions to a library opened at run time. One macro list names the
 * functions and yields both the table of pointers and the lookups that fill it; the definitions at
 * the end are written by hand, one for each name. A call passes through its definition to Libpq(),
 * which runs Open on first use and keeps the table or the failure for the rest of the process. The
 * table is either whole or all null, so each definition tests just its own pointer.
 */
#include "platform/pg/libpq_loader.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <string>

#include "platform/failure_numbers.h"

namespace quorvel::platform::pg {
namespace {

// Every libpq function the programs, tests and benchmarks call. A call of
// one that is missing here fails to link: add it here and below.
#define QUORVEL_LIBPQ_FUNCTIONS(X)                                                                 \
  X(PQconnectdb) X(PQconnectdbParams) X(PQstatus) X(PQerrorMessage) X(PQfinish)                   \
  X(PQsetNoticeProcessor) X(PQconndefaults) X(PQconninfoParse) X(PQconninfoFree) X(PQfreemem)     \
  X(PQexec) X(PQexecParams) X(PQenterPipelineMode) X(PQexitPipelineMode) X(PQpipelineSync)         \
  X(PQsendQueryParams) X(PQsendPrepare) X(PQsendQueryPrepared) X(PQgetResult) X(PQresultStatus)   \
  X(PQresultErrorMessage) X(PQresultErrorField) X(PQclear) X(PQntuples) X(PQnfields) X(PQfname)   \
  X(PQftype) X(PQgetvalue) X(PQgetisnull) X(PQgetlength)

struct Functions {
// The type comes from the declaration in libpq-fe.h. The leading :: picks the global function,
// since the member being declared has the same name.
#define QUORVEL_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
  QUORVEL_LIBPQ_FUNCTIONS(QUORVEL_LIBPQ_POINTER)
#undef QUORVEL_LIBPQ_POINTER
};

// Opens `file` and looks up every function into *functions; on failure
// closes it again, leaves *functions empty and returns why (the operation
// is put before it by the caller). *handle gets the open library.
std::string Open(const char* file, Functions* functions, void** handle) {
  *handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves the functions the library itself needs while it is opened, so an incomplete
  // installation shows up here and not in the middle of a later call.
  if (*handle == nullptr) {
    const char* reason = ::dlerror();
    return std::string("the PostgreSQL client library ") + file + " could not be loaded: " +
           (reason != nullptr ? reason : "no reason given");
  }
  // Filled apart from *functions and copied there only once every lookup has succeeded, so a
  // failure halfway leaves no pointers into a closed library.
  Functions found;
  std::string missing;
  std::string reason;  // copied at once: the next call of dlclose frees it
// The first missing name ends the search, as the later expansions see `missing` set and do
// nothing. dlsym on the handle looks in that library and its dependencies, not in the program, so
// it does not find the functions of the same names defined below, which would call themselves
// without end.
#define QUORVEL_LIBPQ_RESOLVE(name)                                                 \
  if (missing.empty()) {                                                            \
    ::dlerror();                                                                    \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(*handle, #name));   \
    if (found.name == nullptr) {                                                    \
      missing = #name;                                                              \
      const char* error = ::dlerror();                                              \
      reason = error != nullptr ? error : "no reason given";                        \
    }                                                                               \
  }
  QUORVEL_LIBPQ_FUNCTIONS(QUORVEL_LIBPQ_RESOLVE)
#undef QUORVEL_LIBPQ_RESOLVE
  if (!missing.empty()) {
    ::dlclose(*handle);
    *handle = nullptr;
    // The pipeline functions came with libpq 14; an older library typically stops at
    // PQenterPipelineMode, the first of them in the list.
    return std::string("the PostgreSQL client library ") + file + " lacks the function " + missing +
           " (libpq 14 or later has every function this program calls): " + reason;
  }
  *functions = found;
  return "";
}

struct Library {
  Functions functions;  // all null unless the library loaded whole
  std::string failure;  // why it did not, or ""
};

// Loaded on the first use, by whichever thread comes first; the others wait
// for it (the guard of a function's static).
const Library& Libpq() {
  // A failure is kept like a success and not tried again: a libpq installed later is seen only by
  // a new process.
  static const Library library = [] {
    Library loaded;
    void* handle = nullptr;  // kept open for the life of the process
    // dlopen needs a terminated string, which a string_view does not promise; the temporary lives
    // until Open returns.
    loaded.failure = Open(std::string(kLibpqFile).c_str(), &loaded.functions, &handle);
    return loaded;
  }();
  return library;
}

// An array that is not const, because libpq's signatures return char*. All callers share it, so
// none may write to it or free it.
char kNoText[] = "";

}  // namespace

// The kept description has no operation in it, so each caller's own can be put in front: the same
// failure reads "open: ..." for one and "open index store: ..." for another.
Status LoadLibpq(std::string_view operation) {
  const Library& library = Libpq();
  if (library.failure.empty()) return Status();
  return Status::Failure(kServerError, std::string(operation) + ": " + library.failure);
}

// Works on a table and handle of its own and leaves the outcome kept by Libpq() alone. Open sets
// the handle to null when it fails, so the library is closed exactly once either way.
Status ProbeLibpq(std::string_view operation, const char* file) {
  Functions functions;
  void* handle = nullptr;
  const std::string failure = Open(file, &functions, &handle);
  if (handle != nullptr) ::dlclose(handle);
  if (failure.empty()) return Status();
  return Status::Failure(kServerError, std::string(operation) + ": " + failure);
}

}  // namespace quorvel::platform::pg

// The functions themselves, with libpq's own declarations (libpq-fe.h), so
// a signature that differs from the header does not compile. Each answers
// as libpq answers for a null connection or result when libpq is missing.
using quorvel::platform::pg::Libpq;

// Expands to two statements that end in a return, so it has to be the last thing in a body. The
// call goes through the local pointer; writing the plain name there would call the forwarding
// function again.
#define QUORVEL_LIBPQ_CALL(name, fallback, ...)      \
  const auto function = Libpq().functions.name;      \
  return function != nullptr ? function(__VA_ARGS__) : fallback

// Doing nothing suits the functions that free things: without libpq the calls above hand out no
// connection, result or option list that would need freeing.
#define QUORVEL_LIBPQ_CALL_VOID(name, ...)           \
  const auto function = Libpq().functions.name;      \
  if (function != nullptr) function(__VA_ARGS__)

extern "C" {

PGconn* PQconnectdb(const char* conninfo) { QUORVEL_LIBPQ_CALL(PQconnectdb, nullptr, conninfo); }

PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  QUORVEL_LIBPQ_CALL(PQconnectdbParams, nullptr, keywords, values, expand_dbname);
}

ConnStatusType PQstatus(const PGconn* conn) { QUORVEL_LIBPQ_CALL(PQstatus, CONNECTION_BAD, conn); }

// Callers may print or copy the message without a test for null, hence an empty text as the
// fallback.
char* PQerrorMessage(const PGconn* conn) {
  QUORVEL_LIBPQ_CALL(PQerrorMessage, quorvel::platform::pg::kNoText, conn);
}

void PQfinish(PGconn* conn) { QUORVEL_LIBPQ_CALL_VOID(PQfinish, conn); }

PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
  QUORVEL_LIBPQ_CALL(PQsetNoticeProcessor, nullptr, conn, proc, arg);
}

PQconninfoOption* PQconndefaults(void) { QUORVEL_LIBPQ_CALL(PQconndefaults, nullptr); }

PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  // Cleared before forwarding, since without libpq nothing else writes it, and a caller that
  // prints or frees the message would use an uninitialised pointer.
  if (errmsg != nullptr) *errmsg = nullptr;
  QUORVEL_LIBPQ_CALL(PQconninfoParse, nullptr, conninfo, errmsg);
}

void PQconninfoFree(PQconninfoOption* connOptions) { QUORVEL_LIBPQ_CALL_VOID(PQconninfoFree, connOptions); }

void PQfreemem(void* ptr) { QUORVEL_LIBPQ_CALL_VOID(PQfreemem, ptr); }

PGresult* PQexec(PGconn* conn, const char* query) { QUORVEL_LIBPQ_CALL(PQexec, nullptr, conn, query); }

PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat) {
  QUORVEL_LIBPQ_CALL(PQexecParams, nullptr, conn, command, nParams, paramTypes, paramValues, paramLengths,
                     paramFormats, resultFormat);
}

// For this call and the pipeline and send calls below, 0 is libpq's answer for failure, so a
// caller that checks it does not go on to wait for results.
int PQenterPipelineMode(PGconn* conn) { QUORVEL_LIBPQ_CALL(PQenterPipelineMode, 0, conn); }

int PQexitPipelineMode(PGconn* conn) { QUORVEL_LIBPQ_CALL(PQexitPipelineMode, 0, conn); }

int PQpipelineSync(PGconn* conn) { QUORVEL_LIBPQ_CALL(PQpipelineSync, 0, conn); }

int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat) {
  QUORVEL_LIBPQ_CALL(PQsendQueryParams, 0, conn, command, nParams, paramTypes, paramValues, paramLengths,
                     paramFormats, resultFormat);
}

int PQsendPrepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
  QUORVEL_LIBPQ_CALL(PQsendPrepare, 0, conn, stmtName, query, nParams, paramTypes);
}

int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                        const int* paramLengths, const int* paramFormats, int resultFormat) {
  QUORVEL_LIBPQ_CALL(PQsendQueryPrepared, 0, conn, stmtName, nParams, paramValues, paramLengths, paramFormats,
                     resultFormat);
}

// Null is also how libpq says that no results are left, so a loop that reads until null ends at
// once.
PGresult* PQgetResult(PGconn* conn) { QUORVEL_LIBPQ_CALL(PQgetResult, nullptr, conn); }

// A null result reads as a failed command, so code that checks only the status takes the error
// path.
ExecStatusType PQresultStatus(const PGresult* res) { QUORVEL_LIBPQ_CALL(PQresultStatus, PGRES_FATAL_ERROR, res); }

char* PQresultErrorMessage(const PGresult* res) {
  QUORVEL_LIBPQ_CALL(PQresultErrorMessage, quorvel::platform::pg::kNoText, res);
}

char* PQresultErrorField(const PGresult* res, int fieldcode) {
  QUORVEL_LIBPQ_CALL(PQresultErrorField, nullptr, res, fieldcode);
}

void PQclear(PGresult* res) { QUORVEL_LIBPQ_CALL_VOID(PQclear, res); }

int PQntuples(const PGresult* res) { QUORVEL_LIBPQ_CALL(PQntuples, 0, res); }

int PQnfields(const PGresult* res) { QUORVEL_LIBPQ_CALL(PQnfields, 0, res); }

char* PQfname(const PGresult* res, int field_num) { QUORVEL_LIBPQ_CALL(PQfname, nullptr, res, field_num); }

Oid PQftype(const PGresult* res, int field_num) { QUORVEL_LIBPQ_CALL(PQftype, InvalidOid, res, field_num); }

char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  QUORVEL_LIBPQ_CALL(PQgetvalue, quorvel::platform::pg::kNoText, res, tup_num, field_num);
}

// The fallback is 1, not 0: a value that cannot be read counts as SQL null and is not mistaken for
// an empty text.
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  QUORVEL_LIBPQ_CALL(PQgetisnull, 1, res, tup_num, field_num);
}

int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  QUORVEL_LIBPQ_CALL(PQgetlength, 0, res, tup_num, field_num);
}

}  // extern "C"
