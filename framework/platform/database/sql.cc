/*
 * Converts between the variant values both engines return and plain integers or text, and chooses
 * the engine from a location string before opening it.
 */
#include "database/sql.h"

#include <charconv>

namespace MRTTAV::platform::sql {

int64_t AsInt(const Value& value) {
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) {
    int64_t number = 0;
    // The whole text must parse: "42" gives 42, while "4.2", " 42" or "42x" stop early or fail and
    // fall to 0, as does a number outside int64_t.
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (error == std::errc() && end == text->data() + text->size()) return number;
  }
  return 0;
}

std::string AsText(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  return {};
}

bool IsPostgresqlUri(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

StatusOr<std::unique_ptr<Connection>> Open(const std::string& location) {
  if (IsPostgresqlUri(location)) return OpenPostgresql(location);
  std::string_view path(location);
  // 7 is the length of "sqlite:", so "sqlite:/data/db" opens "/data/db"; a bare "sqlite:" leaves
  // an empty path, which is rejected below.
  if (path.starts_with("sqlite:")) path.remove_prefix(7);
  if (path.empty()) return Status::InvalidArgument("no database file named");
  return OpenSqlite(std::filesystem::path(path));
}

}  // namespace MRTTAV::platform::sql
