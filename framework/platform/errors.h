// Where the platform turns a failure of the system or of SQLite into a Status. Every
// errno and SQLite result code stops here: the code says what kind of failure it is,
// the message is the context the caller names (the operation and its path) followed
// by the system's or SQLite's own text. Private to framework/platform/.
#pragma once

#include <string_view>

#include "tav/platform/status.h"

struct sqlite3;

namespace MRTTAV::platform {

// The kind of failure an errno value is.
StatusCode CodeOfErrno(int error_number);
// The kind of failure a SQLite result code (primary or extended) is.
StatusCode CodeOfSqlite(int result_code);

// "<context>: <strerror text>", e.g. "mkdir /a/b: Permission denied".
Status PosixError(std::string_view context, int error_number);
// "<context>: <SQLite's text>"; with the connection, its own message for the failure
// (it names the cause more closely, "file is not a database"), else the text of the
// result code.
Status SqliteError(std::string_view context, int result_code, sqlite3* db = nullptr);

// The kind of failure a PostgreSQL SQLSTATE is: a serialization failure or a
// deadlock (class 40), a server going away (57P, class 08) or too many connections
// (53300) is worth a retry; a full disk or memory (class 53) is no space; a broken
// constraint (class 23) an invalid argument; the rest an i/o error.
StatusCode CodeOfSqlState(std::string_view sqlstate);
// "<context>: <PostgreSQL's message>". Without a SQLSTATE the kind comes from
// whether the connection still stands: a lost connection is unavailable.
Status PostgresqlError(std::string_view context, std::string_view sqlstate,
                       std::string_view message, bool connected);

}  // namespace MRTTAV::platform
