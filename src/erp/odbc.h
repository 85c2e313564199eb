#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/date_time.h"

namespace kvx {

/// The native error number SQL Server's own clients report for "server does not exist or access
/// denied". The driver's own numbers for an unreachable server are reported as this one.
inline constexpr std::int32_t kNativeServerNotFound = 17;

/// One diagnostic record of the driver, in the driver's order. FreeTDS lists the server's messages
/// by severity, highest first (a refused login gives 18456, then 4060, then its own 08001 record).
struct OdbcDiagRecord {
  std::string sql_state;       ///< five characters, e.g. "42000"
  std::int32_t native = 0;     ///< the server's error number (50000, 2812, 4060, ...) or the driver's
  std::string message;         ///< the text without the "[FreeTDS][SQL Server]"-style prefixes
  /// The number as the driver gave it, when `native` was mapped (20009 or 20013 became 17);
  /// otherwise equal to `native`.
  std::int32_t driver_native = 0;
};

/// Every failure of the ODBC layer. Carries all diagnostic records in the driver's order; what()
/// is the records' messages joined by "\n", first record first (a failure without records, e.g.
/// an invalid argument, carries a single text of its own).
class OdbcError : public std::runtime_error {
 public:
  explicit OdbcError(std::vector<OdbcDiagRecord> records);
  const std::vector<OdbcDiagRecord>& records() const noexcept { return records_; }
  /// True when a record carries this native number.
  bool HasNative(std::int32_t native) const noexcept;
  /// The first record's SQLSTATE, empty without records.
  std::string FirstState() const;

 private:
  std::vector<OdbcDiagRecord> records_;
};

/// What a connection string is built from. server is "host" or "host,port" (a leading "tcp:" is
/// ignored).
struct OdbcLogin {
  std::string server;
  std::string database;
  std::string user;
  std::string password;
  std::string application;
};

/// The ODBC connection string of this platform's SQL Server driver. Empty fields are left out.
/// Every value is quoted as the driver needs, so no value can add keywords of its own. Throws
/// OdbcError for a port that is not a number and for a value the driver cannot carry as one value
/// (a NUL character; with FreeTDS also the pair "};").
std::string OdbcConnectionString(const OdbcLogin& login);

/// A date-time value of the server, to the second (fractions are dropped).
using OdbcDateTime = LocalTime;

/// A value read from or sent to the server. monostate is NULL.
using OdbcValue = std::variant<std::monostate, std::int32_t, bool, std::string, OdbcDateTime>;

enum class OdbcType { kInt, kBit, kText, kLongText, kDateTime };

enum class OdbcDirection { kInput, kInputOutput, kOutput };

/// A positional parameter of a query or a procedure call.
struct OdbcParam {
  OdbcType type = OdbcType::kText;
  OdbcDirection direction = OdbcDirection::kInput;
  OdbcValue value;  ///< monostate sends NULL
  /// For output text parameters: the most characters the server may return (rest truncated).
  std::size_t max_chars = 4000;

  static OdbcParam Int(std::optional<std::int32_t> v);
  static OdbcParam Bit(std::optional<bool> v);
  /// UTF-8 text. Sent as NVARCHAR up to 4000 characters and as NVARCHAR(MAX) beyond (the driver
  /// cuts longer NVARCHAR values silently).
  static OdbcParam Text(std::optional<std::string> v);
  /// UTF-8 text always sent as NVARCHAR(MAX).
  static OdbcParam LongText(std::optional<std::string> v);
  static OdbcParam DateTime(std::optional<OdbcDateTime> v);
  /// NULL of the given type.
  static OdbcParam Null(OdbcType type);
  /// The same parameter passed as input/output.
  OdbcParam InOut() &&;
};

class OdbcEnvironment;
class OdbcStatement;

/// One connection to a SQL Server database. Not thread-safe; one statement at a time.
class OdbcConnection {
 public:
  /// Connects with an ODBC connection string (see OdbcConnectionString). The login waits at most
  /// login_timeout. Throws OdbcError; an unreachable server carries native kNativeServerNotFound.
  OdbcConnection(const std::string& odbc_connection_string,
                 std::chrono::seconds login_timeout = std::chrono::seconds(15));
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  /// Runs a text batch and discards any results. A batch that yields nothing (SQL_NO_DATA) succeeds.
  /// timeout zero waits without limit.
  void ExecuteBatch(const std::string& sql,
                    std::chrono::seconds timeout = std::chrono::seconds(0));

  void* native_handle() const noexcept;

 private:
  friend class OdbcStatement;
  std::shared_ptr<OdbcEnvironment> env_;
  void* dbc_ = nullptr;
};

/// One statement on a connection: a query or a procedure call, its result sets, its output values.
/// Columns of a row may be read in any order and more than once, except through ReadTextPieces.
class OdbcStatement {
 public:
  explicit OdbcStatement(OdbcConnection& connection);
  ~OdbcStatement();
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;

  /// The query time-out for the next Execute/Call; zero waits without limit. A time-out raises
  /// OdbcError with SQLSTATE HYT00 and leaves the connection usable.
  void SetTimeout(std::chrono::seconds timeout);

  /// Runs a query with "?" markers filled by the parameters in order (sent as sp_executesql, never
  /// prepared). Returns true when a result set is open.
  bool Execute(const std::string& sql, const std::vector<OdbcParam>& params = {});

  /// Calls a stored procedure as "{? = call NAME(?, ...)}" with positional parameters. Returns true
  /// when a result set is open. ReturnStatus and output values are known once every result set was
  /// consumed (MoreResults returned false), or at once when the procedure returns no result set.
  bool Call(const std::string& procedure, const std::vector<OdbcParam>& params);

  /// True while a result set is open.
  bool HasResultSet() const noexcept;
  /// Advances to the next row of the current result set; false at its end.
  bool Fetch();
  /// Closes the current result set (remaining rows are skipped) and opens the next; false when there
  /// is none. Errors the server sent after the rows are raised here.
  bool MoreResults();
  /// Skips every remaining row and result set, so that output values are filled.
  void Drain();

  int ColumnCount() const noexcept;
  /// Column name, index from 0.
  const std::string& ColumnName(int index) const;
  /// Index of the column, compared without regard to ASCII letter case; throws OdbcError if absent.
  int ColumnIndex(std::string_view name) const;

  /// Values of the current row, index from 0. NULL gives std::nullopt. Text columns read as integers
  /// or dates are parsed; an unparsable value throws OdbcError.
  bool IsNull(int index);
  std::optional<std::int32_t> GetInt(int index);
  std::optional<bool> GetBool(int index);
  std::optional<std::string> GetText(int index);
  std::optional<OdbcDateTime> GetDateTime(int index);
  OdbcValue GetValue(int index);
  bool IsNull(std::string_view name) { return IsNull(ColumnIndex(name)); }
  std::optional<std::int32_t> GetInt(std::string_view name) { return GetInt(ColumnIndex(name)); }
  std::optional<bool> GetBool(std::string_view name) { return GetBool(ColumnIndex(name)); }
  std::optional<std::string> GetText(std::string_view name) { return GetText(ColumnIndex(name)); }
  std::optional<OdbcDateTime> GetDateTime(std::string_view name) {
    return GetDateTime(ColumnIndex(name));
  }

  /// Reads a text column of the current row in pieces and hands each to sink as UTF-8 that never
  /// ends inside a character. Memory use does not depend on the value's size. Returns false for
  /// NULL (sink is not called). The column must not have been read before in this row.
  bool ReadTextPieces(int index, const std::function<void(std::string_view utf8)>& sink);
  /// The same for a column read as bytes, exactly as the server holds them (no conversion).
  bool ReadBytePieces(int index, const std::function<void(std::string_view bytes)>& sink);

  /// The procedure's return status (0 when it sent none).
  std::int32_t ReturnStatus() const noexcept;
  /// The value of parameter index (from 0, the return status not counted) after the call; for
  /// input parameters the value sent.
  const OdbcValue& OutputValue(std::size_t index) const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kvx
