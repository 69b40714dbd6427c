/*
 * Maps errno values, SQLite result codes and PostgreSQL SQLSTATEs onto StatusCode kinds, and
 * builds a Status whose message is the caller's context, a colon and the library's own text. Each
 * *Error function takes its code from the matching CodeOf* function, so a change to a mapping
 * changes which failures callers see as retryable (kUnavailable) or as their own
 * (kInvalidArgument).
 */
#include "framework/platform/errors.h"

#include <sqlite3.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <system_error>

namespace MRTTAV::platform {

std::string_view StatusCodeName(StatusCode code) {
  switch (code) {
    case StatusCode::kOk: return "ok";
    case StatusCode::kNotFound: return "not found";
    case StatusCode::kAlreadyExists: return "already exists";
    case StatusCode::kInvalidArgument: return "invalid argument";
    case StatusCode::kPermission: return "permission denied";
    case StatusCode::kNoSpace: return "no space";
    case StatusCode::kIo: return "i/o error";
    case StatusCode::kCorrupt: return "corrupt";
    case StatusCode::kCancelled: return "cancelled";
    case StatusCode::kTimedOut: return "timed out";
    case StatusCode::kUnavailable: return "unavailable";
  }
  // Reached only by a value outside the enumerators; it gives the same kind as the mappings'
  // default.
  return "i/o error";
}

std::ostream& operator<<(std::ostream& out, const Status& status) {
  return out << status.ToString();
}

StatusCode CodeOfErrno(int error_number) {
  switch (error_number) {
    // 0 maps to kIo so that a failure is never reported with a success-like kind.
    case 0: return StatusCode::kIo;  // a failure that left no errno is still a failure
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ESRCH: return StatusCode::kNotFound;
    case EEXIST:
    case ENOTEMPTY: return StatusCode::kAlreadyExists;
    case EINVAL:
    case ENAMETOOLONG:
    case EISDIR:
    case EBADF:
    case EXDEV:
    case EILSEQ:
    case E2BIG: return StatusCode::kInvalidArgument;
    case EACCES:
    case EPERM:
    case EROFS:
    // ELOOP is what an open with O_NOFOLLOW gives on a symbolic link, so it is reported as a
    // refusal of the path.
    case ELOOP: return StatusCode::kPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ENOMEM:
    case EMFILE:
    // Exhausted resources, from disk and quota to memory and descriptor tables, are all reported
    // as no space.
    case ENFILE: return StatusCode::kNoSpace;
    case ECANCELED:
    case EINTR: return StatusCode::kCancelled;
    case ETIMEDOUT: return StatusCode::kTimedOut;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    // Busy resources and unreachable or lost peers are the kinds worth retrying.
    case EPIPE: return StatusCode::kUnavailable;
    default: return StatusCode::kIo;
  }
}

StatusCode CodeOfSqlite(int result_code) {
  // An extended code keeps its primary code in the low byte, so SQLITE_IOERR_READ maps as
  // SQLITE_IOERR and SQLITE_BUSY_SNAPSHOT as SQLITE_BUSY.
  switch (result_code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return StatusCode::kIo;  // asked of a failure only
    case SQLITE_NOTFOUND: return StatusCode::kNotFound;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA: return StatusCode::kCorrupt;
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG: return StatusCode::kNoSpace;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return StatusCode::kPermission;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL: return StatusCode::kUnavailable;
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT: return StatusCode::kCancelled;
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT: return StatusCode::kInvalidArgument;
    default: return StatusCode::kIo;  // SQLITE_IOERR, SQLITE_CANTOPEN, SQLITE_ERROR, ...
  }
}

Status PosixError(std::string_view context, int error_number) {
  return Status::Error(CodeOfErrno(error_number),
                       std::string(context) + ": " + std::generic_category().message(error_number));
}

Status SqliteError(std::string_view context, int result_code, sqlite3* db) {
  // The connection's message belongs to its last failure, which is this one only when
  // the codes agree.
  const char* text = db != nullptr && sqlite3_extended_errcode(db) == result_code
                         ? sqlite3_errmsg(db)
                         : sqlite3_errstr(result_code);
  // The code stays the full extended one in the comparison above; CodeOfSqlite masks it itself.
  return Status::Error(CodeOfSqlite(result_code), std::string(context) + ": " + text);
}

StatusCode CodeOfSqlState(std::string_view sqlstate) {
  // Anything not five characters long, the empty string included, is kIo; PostgresqlError may
  // still turn an empty one into kUnavailable.
  if (sqlstate.size() != 5) return StatusCode::kIo;
  const std::string_view kind = sqlstate.substr(0, 2);
  // Checked before the class tests below: "53300" would otherwise be no space and "57P01"
  // cancelled, while "57014" still falls through to cancelled.
  if (kind == "40" || kind == "08" || sqlstate.starts_with("57P") || sqlstate == "53300") {
    return StatusCode::kUnavailable;
  }
  if (kind == "53") return StatusCode::kNoSpace;
  if (kind == "23") return StatusCode::kInvalidArgument;
  // In class 42 only "42501" is a permission failure; any other, such as "42P01", is kIo.
  if (kind == "42") return sqlstate == "42501" ? StatusCode::kPermission : StatusCode::kIo;
  if (kind == "57") return StatusCode::kCancelled;
  return StatusCode::kIo;
}

Status PostgresqlError(std::string_view context, std::string_view sqlstate,
                       std::string_view message, bool connected) {
  StatusCode code = CodeOfSqlState(sqlstate);
  // With no SQLSTATE and a lost connection the failure is kUnavailable; with the connection still
  // standing it stays kIo.
  if (sqlstate.empty() && !connected) code = StatusCode::kUnavailable;
  // An empty message reads "no answer".
  return Status::Error(code, std::string(context) + ": " +
                                 std::string(message.empty() ? "no answer" : message));
}

}  // namespace MRTTAV::platform
