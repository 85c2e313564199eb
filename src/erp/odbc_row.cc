/*
 * Holds the column layout of the current result set and caches the values read from the current
 * row. Open describes each column once, Next clears the per-row cache, and Close forgets the
 * layout. Read fetches a column with SQLGetData in a C type chosen from its SQL type and caches
 * it, so it can be asked for again. ReadTextPieces and ReadBytePieces instead pass one column to a
 * callback in pieces and mark it as taken, after which neither Read nor another stream of it is
 * allowed. All pieces go through one reused buffer.
 */
#include "erp/odbc_row.h"

#include <algorithm>

#include "erp/ascii_text.h"
#include "erp/odbc_diagnostics.h"
#include "common/utf16_text.h"
#include "erp/odbc_timestamp.h"

namespace kvx {
namespace {

// One SQLGetData piece in bytes; the row's buffer holds it as 32768 UTF-16 units.
constexpr std::size_t kPieceBytes = 64 * 1024;

bool IsIntegerType(SQLSMALLINT t) {
  return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT;
}
// Dates and both timestamp codes are all read as timestamps.
bool IsDateType(SQLSMALLINT t) {
  return t == SQL_TYPE_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_DATETIME || t == SQL_TIMESTAMP;
}

// Reads a wide text column in pieces of at most kPieceBytes; sink gets each piece as UTF-16.
// Returns false for NULL.
bool GetWideText(SQLHSTMT stmt, int index, std::u16string& buffer,
                 const std::function<void(std::u16string_view)>& sink) {
  const SQLLEN buffer_bytes = static_cast<SQLLEN>(buffer.size() * sizeof(char16_t));
  for (bool first = true;; first = false) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = Check(SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1), SQL_C_WCHAR,
                                          W(buffer), buffer_bytes, &indicator),
                               SQL_HANDLE_STMT, stmt, "SQLGetData");
    // SQL_NO_DATA on a later call means the earlier pieces were all; on the first call it gives
    // false, the same answer as NULL.
    if (rc == SQL_NO_DATA) return !first;
    if (indicator == SQL_NULL_DATA) return false;
    // A piece is partial when the total is unknown or does not fit; the driver then fills the
    // buffer less one terminator unit, e.g. a 65536-byte buffer gives 65534 bytes, 32767
    // characters.
    const bool partial = indicator == SQL_NO_TOTAL || indicator >= buffer_bytes;
    const std::size_t bytes = partial ? static_cast<std::size_t>(buffer_bytes) - sizeof(char16_t)
                                      : static_cast<std::size_t>(indicator);
    sink(std::u16string_view(buffer).substr(0, bytes / sizeof(char16_t)));
    // A complete piece ends the column; otherwise the next call continues where this one stopped.
    if (!partial) return true;
  }
}

}  // namespace

// 32768 UTF-16 units, 64 KiB, shared by every text and byte read of the row.
OdbcRow::OdbcRow() : text_buffer_(kPieceBytes / sizeof(char16_t), u'\0') {}

void OdbcRow::Open(SQLHSTMT stmt) {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "SQLNumResultCols");
  columns_ = count;
  names_.assign(count, {});
  types_.assign(count, 0);
  cells_.assign(count, std::nullopt);
  streamed_.assign(count, false);
  for (SQLSMALLINT i = 0; i < count; ++i) {
    // 256 units for the name; a longer name is cut to the buffer less its terminator by the resize
    // below.
    std::u16string name(256, u'\0');
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(i + 1), W(name),
                          static_cast<SQLSMALLINT>(name.size()), &name_length, &type, &size,
                          &digits, &nullable),
          SQL_HANDLE_STMT, stmt, "SQLDescribeCol");
    name.resize(std::min<std::size_t>(static_cast<std::size_t>(name_length), name.size() - 1));
    names_[i] = Utf16ToUtf8(name);
    types_[i] = type;
  }
}

void OdbcRow::Close() {
  columns_ = 0;
  names_.clear();
  types_.clear();
  cells_.clear();
  streamed_.clear();
}

void OdbcRow::Next() {
  // Only the values are forgotten; names and types belong to the result set and stay.
  std::fill(cells_.begin(), cells_.end(), std::nullopt);
  std::fill(streamed_.begin(), streamed_.end(), false);
}

void OdbcRow::CheckIndex(int index) const {
  if (index < 0 || index >= columns_) ThrowOwn("Brak kolumny " + std::to_string(index));
}

const std::string& OdbcRow::Name(int index) const {
  CheckIndex(index);
  return names_[index];
}

int OdbcRow::Index(std::string_view name) const {
  for (int i = 0; i < columns_; ++i) {
    if (EqualsNoCase(names_[i], name)) return i;
  }
  ThrowOwn("Brak kolumny o nazwie " + std::string(name));
}

const OdbcCell& OdbcRow::Read(SQLHSTMT stmt, int index) {
  CheckIndex(index);
  auto& slot = cells_[index];
  // A cached value is returned without calling SQLGetData again, so a column can be read any
  // number of times.
  if (slot) return *slot;
  // A column already passed out in pieces has no whole value left to read.
  if (streamed_[index]) {
    ThrowOwn("Kolumna " + names_[index] + " została już odczytana w częściach");
  }
  OdbcCell cell;
  const SQLSMALLINT type = types_[index];
  const auto column = static_cast<SQLUSMALLINT>(index + 1);
  SQLLEN indicator = 0;
  // Integers of every width are read as 64 bits, so none of them overflows.
  if (IsIntegerType(type)) {
    SQLBIGINT v = 0;
    Check(SQLGetData(stmt, column, SQL_C_SBIGINT, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt,
          "SQLGetData");
    if (indicator != SQL_NULL_DATA) cell = static_cast<std::int64_t>(v);
  } else if (type == SQL_BIT) {
    unsigned char v = 0;
    Check(SQLGetData(stmt, column, SQL_C_BIT, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt,
          "SQLGetData");
    if (indicator != SQL_NULL_DATA) cell = v != 0;
  } else if (IsDateType(type)) {
    SQL_TIMESTAMP_STRUCT v{};
    Check(SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &indicator),
          SQL_HANDLE_STMT, stmt, "SQLGetData");
    if (indicator != SQL_NULL_DATA) cell = FromTimestamp(v);
  } else {
    std::u16string text;
    if (GetWideText(stmt, index, text_buffer_,
                    [&](std::u16string_view piece) { text.append(piece); })) {
      cell = Utf16ToUtf8(text);
    }
  }
  // A NULL is cached too (as monostate), so it is not fetched again either.
  slot = std::move(cell);
  return *slot;
}

void OdbcRow::StartStreaming(int index) {
  CheckIndex(index);
  // Streaming is allowed only for a column not yet read either way, and only once.
  if (cells_[index] || streamed_[index]) {
    ThrowOwn("Kolumna " + names_[index] + " została już odczytana");
  }
  streamed_[index] = true;
}

bool OdbcRow::ReadTextPieces(SQLHSTMT stmt, int index,
                             const std::function<void(std::u16string_view utf16)>& sink) {
  StartStreaming(index);
  return GetWideText(stmt, index, text_buffer_, sink);
}

bool OdbcRow::ReadBytePieces(SQLHSTMT stmt, int index,
                             const std::function<void(std::string_view bytes)>& sink) {
  StartStreaming(index);
  // Byte pieces use the same storage as raw bytes, 64 KiB at a time.
  auto* buffer = reinterpret_cast<char*>(text_buffer_.data());
  const auto size = static_cast<SQLLEN>(text_buffer_.size() * sizeof(char16_t));
  for (bool first = true;; first = false) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = Check(SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1),
                                          SQL_C_BINARY, buffer, size, &indicator),
                               SQL_HANDLE_STMT, stmt, "SQLGetData");
    // As with text: no data on a later call ends the column, on the first call it counts as NULL.
    if (rc == SQL_NO_DATA) return !first;
    if (indicator == SQL_NULL_DATA) return false;
    // Binary pieces carry no terminator: a full buffer with more to come is a partial piece.
    const bool partial =
        rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > size);
    // A partial piece fills the whole buffer; the last piece is the indicator's length capped at
    // the buffer, e.g. 100000 bytes arrive as 65536 then 34464.
    sink(std::string_view(buffer, static_cast<std::size_t>(partial ? size
                                                                   : std::min(indicator, size))));
    if (!partial) return true;
  }
}

}  // namespace kvx
