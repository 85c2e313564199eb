#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erp/odbc_connection.h"
#include "erp/odbc_param.h"

namespace kvx {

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

  /// Reads a text column of the current row in pieces and hands each to sink as UTF-16, as the
  /// driver gives it (a surrogate pair may be split between pieces). Memory use does not depend on
  /// the value's size. Returns false for NULL (sink is not called). The column must not have been
  /// read before in this row.
  bool ReadTextPieces(int index, const std::function<void(std::u16string_view utf16)>& sink);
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
