#pragma once
// Date-times between the driver's timestamp structure, the program's time and text.
#include <optional>
#include <string>
#include <string_view>

#include "erp/odbc_api.h"
#include "erp/odbc_param.h"

namespace kvx {

SQL_TIMESTAMP_STRUCT ToTimestamp(OdbcDateTime t);
OdbcDateTime FromTimestamp(const SQL_TIMESTAMP_STRUCT& ts);
/// "yyyy-mm-dd hh:nn:ss", as a date-time column read as text.
std::string OdbcDateTimeText(OdbcDateTime t);
/// A date ("yyyy-mm-dd") or date-time ("yyyy-mm-dd hh:nn:ss", also with "T") written as text;
/// nullopt when it is neither or names no real moment.
std::optional<OdbcDateTime> ParseOdbcDateTime(std::string_view text);

}  // namespace kvx
