#include "erp/odbc_driver.h"

namespace kvx {

// FreeTDS: the TDS version is pinned because "auto" retries a refused login as TDS 5.0; encryption
// is off because the ERP servers do not offer it to this program; text travels as UTF-8.
OdbcKeywords PlatformDriverKeywords(std::string_view host, std::string_view port) {
  OdbcKeywords keywords{{"Driver", "FreeTDS"}, {"Server", std::string(host)}};
  if (!port.empty()) keywords.emplace_back("Port", std::string(port));
  keywords.emplace_back("TDS_Version", "7.4");
  keywords.emplace_back("Encryption", "off");
  keywords.emplace_back("ClientCharset", "UTF-8");
  return keywords;
}

}  // namespace kvx
