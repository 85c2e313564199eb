#include "erp/odbc_driver.h"

namespace kvx {

// The SQL Server driver that every Windows carries; it takes the port as "host,port".
OdbcKeywords PlatformDriverKeywords(std::string_view host, std::string_view port) {
  std::string server(host);
  if (!port.empty()) server += "," + std::string(port);
  return {{"Driver", "SQL Server"}, {"Server", server}};
}

}  // namespace kvx
