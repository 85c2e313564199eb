/*
 * Binds one positional parameter by filling the BoundParam's own buffers from its OdbcParam and
 * giving the driver their addresses, then reads those buffers back after execution. The driver
 * keeps pointers into b (indicator, int_value, bit_value, timestamp, text), so b must stay where
 * it is until the statement is done. BindParameter runs before execution and BoundValue after it.
 * Text is copied as UTF-16 into b.text, except a borrowed text on a driver that takes UTF-8, which
 * is bound straight from the caller's string.
 */
#include "erp/odbc_bound_param.h"

#include <algorithm>

#include "erp/odbc_diagnostics.h"
#include "erp/odbc_driver.h"
#include "common/utf16_text.h"
#include "erp/odbc_timestamp.h"

namespace kvx {
namespace {

// The NVARCHAR length limit in characters; text beyond it is declared as a long type instead.
constexpr std::size_t kMaxNVarCharChars = 4000;

}  // namespace

void BindParameter(SQLHSTMT stmt, SQLUSMALLINT number, BoundParam& b) {
  const OdbcParam& p = b.param;
  // A borrowed text on a UTF-8 driver needs no UTF-16 copy: the caller's bytes are bound as
  // SQL_C_CHAR input with the byte length as indicator, and the column size is at least 1 so an
  // empty text still declares a size.
  if (p.borrowed != nullptr && DriverTakesUtf8Text()) {
    const std::string& text = *p.borrowed;
    b.indicator = static_cast<SQLLEN>(text.size());
    Check(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WLONGVARCHAR,
                           std::max<std::size_t>(1, text.size()), 0,
                           const_cast<char*>(text.data()), b.indicator, &b.indicator),
          SQL_HANDLE_STMT, stmt, "SQLBindParameter");
    return;
  }
  const bool is_null = std::holds_alternative<std::monostate>(p.value);
  const SQLSMALLINT io = p.direction == OdbcDirection::kInput         ? SQL_PARAM_INPUT
                         : p.direction == OdbcDirection::kInputOutput ? SQL_PARAM_INPUT_OUTPUT
                                                                      : SQL_PARAM_OUTPUT;
  // NULL is sent through the indicator alone; the typed buffer below is still bound but keeps its
  // default.
  b.indicator = is_null ? SQL_NULL_DATA : 0;
  SQLSMALLINT c_type = 0, sql_type = 0, digits = 0;
  SQLULEN column_size = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN buffer_length = 0;
  switch (p.type) {
    case OdbcType::kInt:
      if (!is_null) b.int_value = std::get<std::int32_t>(p.value);
      c_type = SQL_C_SLONG, sql_type = SQL_INTEGER, buffer = &b.int_value;
      buffer_length = sizeof b.int_value;
      break;
    case OdbcType::kBit:
      if (!is_null) b.bit_value = std::get<bool>(p.value) ? 1 : 0;
      c_type = SQL_C_BIT, sql_type = SQL_BIT, column_size = 1, buffer = &b.bit_value;
      buffer_length = sizeof b.bit_value;
      break;
    case OdbcType::kDateTime:
      if (!is_null) b.timestamp = ToTimestamp(std::get<OdbcDateTime>(p.value));
      // Column size 23 with 3 fractional digits is the ODBC size of a timestamp of the form
      // yyyy-mm-dd hh:mm:ss.fff.
      c_type = SQL_C_TYPE_TIMESTAMP, sql_type = SQL_TYPE_TIMESTAMP, column_size = 23, digits = 3;
      buffer = &b.timestamp;
      buffer_length = sizeof b.timestamp;
      break;
    case OdbcType::kText:
    case OdbcType::kLongText: {
      if (!is_null) {
        b.text = Utf8ToUtf16(p.borrowed != nullptr ? *p.borrowed : std::get<std::string>(p.value));
      }
      const std::size_t chars = b.text.size();
      // The byte length of the UTF-16 text without terminator, e.g. 5 characters give 10; a NULL
      // keeps SQL_NULL_DATA.
      if (!is_null) b.indicator = static_cast<SQLLEN>(chars * sizeof(char16_t));
      const bool is_long = p.type == OdbcType::kLongText || chars > kMaxNVarCharChars;
      std::size_t capacity = chars;
      // Output and in/out text need room for what comes back: 10 sent characters with max_chars
      // 4000 reserve 4000.
      if (p.direction != OdbcDirection::kInput) capacity = std::max(chars, p.max_chars);
      // One more unit for the terminator the driver writes into output text; buffer_length below
      // counts it.
      b.text.resize(capacity + 1, u'\0');
      c_type = SQL_C_WCHAR;
      sql_type = is_long ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      // A long text declares its own length (5000 characters give 5000); a shorter one declares
      // its capacity clipped to 4000, and never less than 1.
      column_size =
          std::max<std::size_t>(1, is_long ? chars : std::min(capacity, kMaxNVarCharChars));
      buffer = b.text.data();
      buffer_length = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
      break;
    }
  }
  Check(SQLBindParameter(stmt, number, io, c_type, sql_type, column_size, digits, buffer,
                         buffer_length, &b.indicator),
        SQL_HANDLE_STMT, stmt, "SQLBindParameter");
}

// Input parameters give back the value stored in the OdbcParam, not the buffers, so a borrowed
// text yields its empty placeholder string.
OdbcValue BoundValue(const BoundParam& b) {
  if (b.param.direction == OdbcDirection::kInput) return b.param.value;
  if (b.indicator == SQL_NULL_DATA) return std::monostate{};
  switch (b.param.type) {
    case OdbcType::kInt:
      return static_cast<std::int32_t>(b.int_value);
    case OdbcType::kBit:
      return b.bit_value != 0;
    case OdbcType::kDateTime:
      return FromTimestamp(b.timestamp);
    case OdbcType::kText:
    case OdbcType::kLongText: {
      // The driver reports the full length even when it had to cut the value to the buffer.
      std::size_t units = b.text.size() - 1;
      // Start from the capacity without the terminator and cut it to the reported length when one
      // is known; a negative indicator such as SQL_NO_TOTAL keeps the whole buffer. E.g. capacity
      // 4001 and indicator 20 bytes give 10 characters.
      if (b.indicator >= 0) {
        units = std::min(units, static_cast<std::size_t>(b.indicator) / sizeof(char16_t));
      }
      return Utf16ToUtf8(std::u16string_view(b.text).substr(0, units));
    }
  }
  // Reached only for a type value outside the enumerators.
  return std::monostate{};
}

}  // namespace kvx
