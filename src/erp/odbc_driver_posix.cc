#include "erp/odbc_driver.h"

namespace kvx {

// FreeTDS: the TDS version is pinned because "auto" retries a refused login as TDS 5.0; encryption
// is asked for but not required, so that a server with TLS gets no password (and, when it forces
// encryption, no data) in clear while one without TLS still serves; text travels as UTF-8; packets
// are as large as SQL Server allows.
OdbcKeywords PlatformDriverKeywords(std::string_view host, std::string_view port) {
  OdbcKeywords keywords{{"Driver", "FreeTDS"}, {"Server", std::string(host)}};
  if (!port.empty()) keywords.emplace_back("Port", std::string(port));
  keywords.emplace_back("TDS_Version", "7.4");
  keywords.emplace_back("Encryption", "request");
  keywords.emplace_back("ClientCharset", "UTF-8");
  keywords.emplace_back("PacketSize", std::to_string(kTdsPacketSize));
  return keywords;
}

// "PacketSize" above.
std::uint32_t PacketSizeConnectAttribute() { return 0; }

// "ClientCharset=UTF-8" above.
bool DriverTakesUtf8Text() { return true; }

// FreeTDS ends a braced value at the first "};" (or the final "}") and knows no "}}" escape: a value
// holding "};" cannot be passed without letting its tail become keywords of its own.
bool QuoteOdbcValue(const std::string& value, std::string& quoted) {
  if (value.find('\0') != std::string::npos || value.find("};") != std::string::npos) return false;
  const bool plain = value.find_first_of(";{}= \t") == std::string::npos;
  quoted = plain ? value : "{" + value + "}";
  return true;
}

}  // namespace kvx
