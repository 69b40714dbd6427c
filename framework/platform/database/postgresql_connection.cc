// The PostgreSQL engine of the database library, on libpq.
#include <libpq-fe.h>

#include <memory>

#include "database/sql.h"
#include "framework/platform/errors.h"

namespace MRTTAV::platform::sql {
namespace {

// Type oids of the integer columns (pg_type.h is not part of the client headers).
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kNumericOid = 1700;

// Makes every PGresult be cleared, including the discarded result of ROLLBACK.
struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// `?` placeholders as $1, $2, ...; a `?` inside a quoted literal stays.
std::string NumberPlaceholders(std::string_view sql) {
  // A single or double quote opens a literal that the same character closes, so "b = ? AND c =
  // '?'" becomes "b = $1 AND c = '?'"; a doubled quote closes and reopens, keeping the count
  // right.
  std::string out;
  out.reserve(sql.size() + 8);
  int number = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++number);
    } else {
      out += c;
    }
  }
  return out;
}

// libpq's message ends in a line feed; the log line adds its own.
std::string Trimmed(const char* text) {
  // A null message becomes empty; trailing line feeds and spaces are stripped.
  std::string message = text == nullptr ? "" : text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

// Owns the PGconn and finishes it in the destructor, so a connection object must exist for every
// PGconn opened.
class PostgresqlConnection final : public Connection {
 public:
  explicit PostgresqlConnection(PGconn* connection) : connection_(connection) {}
  ~PostgresqlConnection() override { PQfinish(connection_); }

  std::string_view engine() const override { return "postgresql"; }

  // Begin and Commit go through Run, so a dropped connection is reset before BEGIN too.
  Status Begin() override { return Run("BEGIN", {}, nullptr); }
  Status Commit() override { return Run("COMMIT", {}, nullptr); }
  // When no transaction is open this does nothing; the result is cleared at once and any error is
  // ignored.
  void Rollback() override {
    if (PQtransactionStatus(connection_) != PQTRANS_IDLE) {
      Result(PQexec(connection_, "ROLLBACK"));
    }
  }

 private:
  Status Run(std::string_view sql, const std::vector<Value>& parameters,
             Rows* rows) override {
    // A connection the server dropped (a restart) is made again once, outside a
    // transaction only: inside one, the transaction is lost and the caller retries.
    if (PQstatus(connection_) != CONNECTION_OK &&
        PQtransactionStatus(connection_) != PQTRANS_INTRANS) {
      PQreset(connection_);
    }
    // texts is sized once and never grows, so the c_str pointers in values stay valid until
    // PQexecParams returns.
    std::vector<std::string> texts(parameters.size());
    std::vector<const char*> values(parameters.size(), nullptr);
    for (size_t i = 0; i < parameters.size(); ++i) {
      // A monostate parameter keeps a null pointer, which libpq sends as SQL NULL; the other
      // values go as text, and the server infers their types.
      if (std::holds_alternative<std::monostate>(parameters[i])) continue;
      texts[i] = AsText(parameters[i]);
      values[i] = texts[i].c_str();
    }
    const std::string numbered = NumberPlaceholders(sql);
    Result result(PQexecParams(connection_, numbered.c_str(), static_cast<int>(values.size()),
                               nullptr, values.data(), nullptr, nullptr, 0));
    // A null result (libpq out of memory) is handled like a fatal error.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
      const std::string message =
          Trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_));
      // The SQLSTATE and whether the connection is still up are passed on; an empty result message
      // falls back to the connection's own message.
      return PostgresqlError("run " + std::string(sql), state == nullptr ? "" : state,
                             message.empty() ? Trimmed(PQerrorMessage(connection_)) : message,
                             PQstatus(connection_) == CONNECTION_OK);
    }
    // No row buffer, or a statement that returns no rows (INSERT, BEGIN), ends here successfully.
    if (rows == nullptr || status != PGRES_TUPLES_OK) return {};
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows->reserve(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
      Row row;
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result.get(), r, c)) {
          row.emplace_back(std::monostate());
          continue;
        }
        std::string text(PQgetvalue(result.get(), r, c),
                         static_cast<size_t>(PQgetlength(result.get(), r, c)));
        const Oid type = PQftype(result.get(), c);
        // Integer columns become integers; numeric becomes one only without a decimal point, so
        // "42" is read with AsInt while "4.2" stays text.
        const bool integer = type == kInt8Oid || type == kInt4Oid || type == kInt2Oid ||
                             (type == kNumericOid && text.find('.') == std::string::npos);
        if (integer) {
          row.emplace_back(AsInt(Value(text)));
        } else {
          row.emplace_back(std::move(text));
        }
      }
      rows->push_back(std::move(row));
    }
    return {};
  }

  PGconn* connection_;
};

}  // namespace

StatusOr<std::unique_ptr<Connection>> OpenPostgresql(const std::string& uri) {
  PGconn* raw = PQconnectdb(uri.c_str());
  auto connection = std::make_unique<PostgresqlConnection>(raw);  // finishes raw on every path
  // PQconnectdb returns null only when out of memory, and that case gets its own message.
  if (raw == nullptr || PQstatus(raw) != CONNECTION_OK) {
    return PostgresqlError("connect to the PostgreSQL server", "",
                           Trimmed(raw == nullptr ? "out of memory" : PQerrorMessage(raw)),
                           /*connected=*/false);
  }
  // Warnings (a table that already exists) are no news to a server's log.
  if (Status status = connection->Execute("SET client_min_messages = warning", {}); !status.ok()) {
    return status;
  }
  return std::unique_ptr<Connection>(std::move(connection));
}

}  // namespace MRTTAV::platform::sql
