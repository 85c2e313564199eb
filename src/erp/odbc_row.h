#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erp/odbc_api.h"
#include "erp/odbc_cell.h"

namespace kvx {

/// The columns of a statement's open result set and the values of its current row, each read from
/// the driver once, so that a column may be asked for again.
class OdbcRow {
 public:
  OdbcRow();

  /// Describes the columns of the result set just opened on stmt (none after a row count).
  void Open(SQLHSTMT stmt);
  /// No result set is open.
  void Close();
  /// Forgets the values read, before the driver moves to the next row.
  void Next();

  int columns() const noexcept { return columns_; }
  const std::string& Name(int index) const;
  int Index(std::string_view name) const;

  const OdbcCell& Read(SQLHSTMT stmt, int index);
  /// See OdbcStatement::ReadTextPieces.
  bool ReadTextPieces(SQLHSTMT stmt, int index,
                      const std::function<void(std::u16string_view utf16)>& sink);
  /// See OdbcStatement::ReadBytePieces.
  bool ReadBytePieces(SQLHSTMT stmt, int index,
                      const std::function<void(std::string_view bytes)>& sink);

 private:
  void CheckIndex(int index) const;
  /// Marks a column read in pieces; it may be read so only once.
  void StartStreaming(int index);

  int columns_ = 0;
  std::vector<std::string> names_;
  std::vector<SQLSMALLINT> types_;
  std::vector<std::optional<OdbcCell>> cells_;
  std::vector<bool> streamed_;
  // Reused for every long text read, so that a row costs no allocation.
  std::u16string text_buffer_;
};

}  // namespace kvx
