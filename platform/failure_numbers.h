// Every failure number the two programs use (Status::number()), in one list,
// so that a number means one thing wherever it shows: in a message box
// ("number: description"), on the web search's error page ("(error #n)") and
// in code that branches on it. Add a number here, never beside the unit that
// raises it, and never reuse one for another meaning.
//
// The groups keep the numbers of the interfaces the programs stand in for:
//   1..99         run-time errors, with the run-time's own numbers; failures
//                 of the operating system map onto its file errors
//                 (FileErrorNumber)
//   400..415      a request body the standard CGI adapter refuses (the HTTP
//                 status the visitor would get)
//   2, 87, 1009   the registry's own status codes
//   3000..3999    the database engine
//   10013..11001  the TCP client
//   32757..       the CGI framework
#ifndef QUORVEL_PLATFORM_FAILURE_NUMBERS_H_
#define QUORVEL_PLATFORM_FAILURE_NUMBERS_H_

namespace quorvel::platform {

// Run-time errors.
inline constexpr long kInvalidProcedureCall = 5;   // a value lacks its form; an empty search word
inline constexpr long kOverflow = 6;               // a number out of range (a port above 65535)
inline constexpr long kOutOfMemory = 7;            // a request needed more than its memory ceiling
inline constexpr long kTypeMismatch = 13;          // a text that is not a number
inline constexpr long kExpressionTooComplex = 16;  // a search of more words than it may hold
inline constexpr long kBadFileNameOrNumber = 52;   // a write with no file open
inline constexpr long kFileNotFound = 53;
inline constexpr long kDeviceIoError = 57;
inline constexpr long kFileAlreadyExists = 58;
inline constexpr long kDiskFull = 61;
inline constexpr long kInputPastEndOfFile = 62;    // a file shorter than its stated length
inline constexpr long kTooManyFiles = 67;
inline constexpr long kPermissionDenied = 70;
inline constexpr long kRenameAcrossDevices = 74;   // "Can't rename with different drive"
inline constexpr long kPathFileAccessError = 75;   // any other failure of a file operation
inline constexpr long kPathNotFound = 76;
inline constexpr long kObjectVariableNotSet = 91;  // an object that was never made
inline constexpr long kSearchWordTooLong = 93;     // a search word longer than a pattern may be
                                                   // (the run-time's "Invalid pattern string")

// The run-time file error for the system error `error_number` (an errno
// value): ENOENT is kFileNotFound, ENOTDIR kPathNotFound, EACCES, EPERM and
// EROFS kPermissionDenied, ENOSPC and EDQUOT kDiskFull, EIO kDeviceIoError,
// EEXIST kFileAlreadyExists, EMFILE and ENFILE kTooManyFiles, EXDEV
// kRenameAcrossDevices, and every other value, 0 included,
// kPathFileAccessError. The errno itself is kept only in the description
// (ErrnoStatus).
long FileErrorNumber(int error_number);

// A request body that the standard CGI adapter refuses.
inline constexpr long kBadRequestBody = 400;
inline constexpr long kRequestBodyTooLarge = 413;
inline constexpr long kUnsupportedContentType = 415;

// The registry store: a key that does not exist, a key name that is not one,
// a store file that cannot be parsed.
inline constexpr long kRegistryKeyNotFound = 2;
inline constexpr long kRegistryInvalidParameter = 87;
inline constexpr long kRegistryCorrupt = 1009;

// The database engine: every number from 3000 to 3999. A failure SQLite
// reports with no number of the engine's own carries kEngineErrorBase plus
// SQLite's primary result code (3901..3928), clear of every named number
// below.
inline constexpr bool IsEngineFailureNumber(long number) {
  return number >= 3000 && number <= 3999;
}
inline constexpr long kEngineErrorBase = 3900;
// Those of SQLite's codes that say why a write failed.
inline constexpr long kEngineBusy = kEngineErrorBase + 5;        // locked past the busy wait
inline constexpr long kEngineLocked = kEngineErrorBase + 6;      // locked within this process
inline constexpr long kEngineReadOnly = kEngineErrorBase + 8;    // a file that may not be written
inline constexpr long kEngineIoError = kEngineErrorBase + 10;
inline constexpr long kEngineDiskFull = kEngineErrorBase + 13;
inline constexpr long kEngineCannotOpen = kEngineErrorBase + 14;
inline constexpr long kUpdateWithoutAddNewOrEdit = 3020;
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kDuplicateKey = 3022;         // unique index violated
inline constexpr long kCouldNotFindFile = 3024;     // the database file is missing
inline constexpr long kNotUpdatable = 3027;         // snapshot, or a select that is not updatable
inline constexpr long kNoTransaction = 3034;        // commit or rollback without BeginTrans
inline constexpr long kTooFewParameters = 3061;     // parameter count does not match the "?"s
inline constexpr long kSyntaxError = 3075;
inline constexpr long kTableNotFound = 3078;        // no such table
inline constexpr long kChangedWhileRead = 3197;     // a writer may have changed what was read
inline constexpr long kDatabaseExists = 3204;       // Create: a file of that name exists
inline constexpr long kNotSupported = 3251;         // operation not offered by this recordset type
inline constexpr long kNoFields = 3264;             // table or index definition without fields
inline constexpr long kUnknownField = 3265;
inline constexpr long kNotAnIndexDatabase = 3343;   // file is not a database of ours
inline constexpr long kLettersRuleMismatch = 3350;  // a run's letters rule is not the index's
inline constexpr long kDatabaseClosed = 3420;       // the connection was closed
inline constexpr long kIndexNotFound = 3800;        // no such index on the table
// A database server as the store (3960..3969, clear of SQLite's codes above
// kEngineErrorBase): the description holds the server's full message, for
// standard error and the log; what a web page shows depends on the number
// alone.
inline constexpr long kServerUnreachable = 3960;     // no server answers at the address
inline constexpr long kServerDatabaseNotFound = 3961;  // the server has no database of that name
inline constexpr long kServerAccessDenied = 3962;    // the role may not log in, or lacks the rights
inline constexpr long kServerConnectionLost = 3963;  // the connection broke off during a call
inline constexpr long kPasswordInAddress = 3964;     // a connection address that holds a password
inline constexpr long kServerAddressInvalid = 3965;  // a connection address libpq cannot read
inline constexpr long kServerError = 3966;           // any other failure the server reports

// The TCP client: the numbers the socket interface gives its errors, all
// within 16 bits.
inline constexpr long kSocketAccessDenied = 10013;
inline constexpr long kSocketInvalidArgument = 10022;  // request refused: no peer, bad port or address
inline constexpr long kSocketNetworkDown = 10050;      // other network errors
inline constexpr long kSocketNetworkUnreachable = 10051;
inline constexpr long kSocketConnectionReset = 10054;
inline constexpr long kSocketNoBuffers = 10055;
inline constexpr long kSocketBusy = 10056;             // request refused: a connection is in progress
inline constexpr long kSocketNotConnected = 10057;     // Send without an open connection
inline constexpr long kTimedOut = 10060;               // the silence bound
inline constexpr long kConnectionRefused = 10061;
inline constexpr long kInternalAddressRefused = 10065;  // "host unreachable": an internal peer not allowed
inline constexpr long kHostNotFound = 11001;

// The CGI framework: numbers above kFrameworkErrorBase are its own, and a
// handler passes them on to the framework, which answers with its error
// response.
inline constexpr long kFrameworkErrorBase = 32756;
inline constexpr long kUnknownFormField = 32757;   // a form field the request lacks was asked for
inline constexpr long kRequestTooLong = 32758;     // the request outlived its deadline

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_FAILURE_NUMBERS_H_
