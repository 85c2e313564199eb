/*
 * Builds the driver connection string from the login fields. The server is split into host and
 * port, the platform supplies its driver keywords, and database, user, password and application
 * follow. Each non-empty value is quoted by the platform's rules, and a value that cannot be
 * quoted throws.
 */
#include "erp/odbc_connection_string.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "erp/ascii_text.h"
#include "erp/odbc_diagnostics.h"
#include "erp/odbc_driver.h"

namespace kvx {
namespace {

// A value the driver cannot take raises OdbcError naming only the key, so the value itself, a
// password say, never appears in the message.
std::string OdbcValueText(const std::string& key, const std::string& value) {
  std::string quoted;
  if (!QuoteOdbcValue(value, quoted)) {
    ThrowOwn("Nie można przekazać sterownikowi wartości połączenia " + key);
  }
  return quoted;
}

// "host,port" as the program's server names have it; the driver gets the port on its own.
std::pair<std::string, std::string> SplitServer(std::string_view server) {
  // The prefix test ignores case, so "TCP:host,1433" gives host "host" and port "1433".
  if (EqualsNoCase(server.substr(0, 4), "tcp:")) server.remove_prefix(4);
  const auto comma = server.find(',');
  if (comma == std::string_view::npos) return {std::string(Trim(server)), {}};
  const std::string_view port = Trim(server.substr(comma + 1));
  // An empty port, as in "host,", fails this test and throws too.
  const bool digits = !port.empty() && std::all_of(port.begin(), port.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!digits) ThrowOwn("Niepoprawny port serwera: " + std::string(port));
  return {std::string(Trim(server.substr(0, comma))), std::string(port)};
}

}  // namespace

std::string OdbcConnectionString(const OdbcLogin& login) {
  const auto [host, port] = SplitServer(login.server);
  OdbcKeywords keywords = PlatformDriverKeywords(host, port);
  keywords.emplace_back("Database", login.database);
  keywords.emplace_back("UID", login.user);
  keywords.emplace_back("PWD", login.password);
  keywords.emplace_back("APP", login.application);
  std::string text;
  for (const auto& [key, value] : keywords) {
    // Empty values are skipped, so an empty password adds no PWD keyword at all.
    if (!value.empty()) text += key + "=" + OdbcValueText(key, value) + ";";
  }
  return text;
}

}  // namespace kvx
