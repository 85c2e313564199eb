/*
 * Streams an export procedure's FOR XML text to a sink over a connection of its own, with a
 * 60000-second command timeout.
 */
#include "export/export_procedure.h"

#include <chrono>

namespace kvx {

namespace {
// Export procedures may work for hours on a large database.
constexpr std::chrono::seconds kExportCommandTimeout{60000};
}  // namespace

void RunExportProcedure(const std::string& odbc_connection_string, const std::string& procedure,
                        const std::vector<OdbcParam>& arguments,
                        const std::function<void(std::u16string_view)>& sink) {
  OdbcConnection connection(odbc_connection_string);
  OdbcStatement statement(connection);
  statement.SetTimeout(kExportCommandTimeout);
  bool has_result = statement.Call(procedure, arguments);
  // Column 0 of every row of every result set goes to sink, in order.
  while (has_result) {
    while (statement.Fetch()) statement.ReadTextPieces(0, sink);
    has_result = statement.MoreResults();
  }
}

}  // namespace kvx
