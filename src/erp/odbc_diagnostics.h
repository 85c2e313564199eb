#pragma once
// Turning the driver's return codes and diagnostic records into OdbcError.
#include <string>

#include "erp/odbc_api.h"
#include "erp/odbc_error.h"

namespace kvx {

/// A failure of this program's own, as one HY000 record.
[[noreturn]] void ThrowOwn(const std::string& message);

/// The one checking function: every ODBC call goes through it. A failure raises OdbcError with
/// every diagnostic record of the handle (vendor prefixes removed, FreeTDS's numbers for an
/// unreachable server mapped to kNativeServerNotFound). Returns the code for the caller to tell
/// SQL_NO_DATA and SQL_SUCCESS_WITH_INFO apart.
SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, const char* call);

}  // namespace kvx
