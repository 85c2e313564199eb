#include "erp/odbc_driver.h"

namespace kvx {

// The SQL Server driver that every Windows carries; it takes the port as "host,port".
OdbcKeywords PlatformDriverKeywords(std::string_view host, std::string_view port) {
  std::string server(host);
  if (!port.empty()) server += "," + std::string(port);
  return {{"Driver", "SQL Server"}, {"Server", server}};
}

// The SQL Server driver knows no packet-size keyword; it asks for the attribute's size in LOGIN7.
// (FreeTDS, which stands in for it under Wine, ignores the attribute and asks for its 4096.)
std::uint32_t PacketSizeConnectAttribute() { return kTdsPacketSize; }

// Its narrow text is the ANSI code page's.
bool DriverTakesUtf8Text() { return false; }

// The standard ODBC syntax: braces, with "}" doubled inside.
bool QuoteOdbcValue(const std::string& value, std::string& quoted) {
  if (value.find('\0') != std::string::npos) return false;
  if (value.find_first_of(";{}= \t") == std::string::npos) {
    quoted = value;
    return true;
  }
  quoted = "{";
  for (const char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  quoted += "}";
  return true;
}

}  // namespace kvx
