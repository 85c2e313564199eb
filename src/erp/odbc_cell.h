#pragma once
// One value of a result row as the driver gave it, and its conversions to what the caller asks for.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "erp/odbc_param.h"

namespace kvx {

/// monostate is NULL; integer columns of every width are read as int64.
using OdbcCell = std::variant<std::monostate, std::int64_t, bool, std::string, OdbcDateTime>;

/// The value as an integer (text is parsed, a bit is 0 or 1). Throws OdbcError naming the column
/// for text that is no integer, a date-time, or a value beyond 32 bits.
std::optional<std::int32_t> CellInt(const OdbcCell& cell, const std::string& column);
/// The value as a flag: a bit, "true"/"false" in text, or an integer other than 0.
std::optional<bool> CellBool(const OdbcCell& cell, const std::string& column);
std::optional<std::string> CellText(const OdbcCell& cell);
/// The value as a date-time; text is parsed. Throws OdbcError naming the column otherwise.
std::optional<OdbcDateTime> CellDateTime(const OdbcCell& cell, const std::string& column);
/// The value as the program's value type; an integer beyond 32 bits becomes its text.
OdbcValue CellValue(const OdbcCell& cell);

}  // namespace kvx
