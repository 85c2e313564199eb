#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "erp/odbc.h"

namespace kvx {

/// Runs an export procedure on a connection of its own, opened from the location's driver
/// connection string (ErpOdbcConnectionString), with the arguments in the order of the procedure's
/// parameters. Its FOR XML document, which the server sends as rows of one text column, is handed
/// to sink piece by piece as UTF-16 exactly as produced (a surrogate pair may be split between
/// pieces). A procedure without a result gives nothing. Database errors propagate unchanged.
void RunExportProcedure(const std::string& odbc_connection_string, const std::string& procedure,
                        const std::vector<OdbcParam>& arguments,
                        const std::function<void(std::u16string_view)>& sink);

}  // namespace kvx
