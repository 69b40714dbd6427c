#include "framework/platform/errors.h"

#include <sqlite3.h>

#include <ostream>
#include <string>
#include <system_error>

namespace MRTTAV::platform {

std::ostream& operator<<(std::ostream& out, const Status& status) {
  return out << status.ToString();
}

Status PosixError(std::string_view context, int error_number) {
  return Status::Error(std::string(context) + ": " +
                       std::generic_category().message(error_number));
}

Status SqliteError(std::string_view context, int result_code, sqlite3* db) {
  // The connection's message belongs to its last failure, which is this one only when
  // the codes agree.
  const char* text = db != nullptr && sqlite3_extended_errcode(db) == result_code
                         ? sqlite3_errmsg(db)
                         : sqlite3_errstr(result_code);
  return Status::Error(std::string(context) + ": " + text);
}

}  // namespace MRTTAV::platform
