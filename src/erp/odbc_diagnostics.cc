/*
 * Turns failed ODBC return codes into OdbcError. Check lets success, success with info and no data
 * through; otherwise it reads every diagnostic record of the handle in order, maps FreeTDS's
 * unreachable-server numbers to kNativeServerNotFound and strips vendor prefixes from the
 * messages. When the handle has no records it throws a message of its own naming the call and the
 * code.
 */
#include "erp/odbc_diagnostics.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "common/utf16_text.h"

namespace kvx {
namespace {

// FreeTDS's numbers for "cannot connect" and "unknown host".
constexpr std::int32_t kFreeTdsUnableToConnect = 20009;
constexpr std::int32_t kFreeTdsUnknownHost = 20013;

// Drivers and the driver manager put "[vendor][component]" in front of every message.
std::string StripVendorPrefixes(std::string message) {
  // A bracket group is removed only when it starts with one of these names: "[FreeTDS][SQL
  // Server]Login failed" becomes "Login failed", while "[dbo]..." keeps its bracket.
  static constexpr std::array<std::string_view, 6> kVendors{
      "FreeTDS", "unixODBC", "Driver Manager", "SQL Server", "Microsoft", "ODBC "};
  while (!message.empty() && message.front() == '[') {
    const auto close = message.find(']');
    // An unclosed bracket ends the loop and leaves the text as it is.
    if (close == std::string::npos) break;
    const std::string_view group = std::string_view(message).substr(1, close - 1);
    const bool vendor = std::any_of(kVendors.begin(), kVendors.end(), [&](std::string_view v) {
      return group.substr(0, v.size()) == v;
    });
    if (!vendor) break;
    message.erase(0, close + 1);
  }
  return message;
}

std::vector<OdbcDiagRecord> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::vector<OdbcDiagRecord> records;
  // A null handle, as when allocation itself failed, yields no records, and Check then throws its
  // own message.
  if (handle == SQL_NULL_HANDLE) return records;
  for (SQLSMALLINT i = 1;; ++i) {
    // Six units: five SQLSTATE characters and the terminator; cut to five below.
    std::u16string state(6, u'\0');
    std::u16string text(1024, u'\0');
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, W(state), &native, W(text),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    // When the text did not fit, length is its full size in characters; the record is read again
    // with room for it and its terminator.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<std::size_t>(length) + 1, u'\0');
      rc = SQLGetDiagRecW(handle_type, handle, i, W(state), &native, W(text),
                          static_cast<SQLSMALLINT>(text.size()), &length);
    }
    // SQL_NO_DATA after the last record ends the loop.
    if (!SQL_SUCCEEDED(rc)) break;
    // Clipped to the buffer in case the length still reports more than it holds.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(length), text.size()));
    state.resize(5);
    OdbcDiagRecord record;
    record.sql_state = Utf16ToUtf8(state);
    record.driver_native = native;
    record.native = (native == kFreeTdsUnableToConnect || native == kFreeTdsUnknownHost)
                        ? kNativeServerNotFound
                        : native;
    record.message = StripVendorPrefixes(Utf16ToUtf8(text));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

void ThrowOwn(const std::string& message) {
  // The last field is driver_native, 0 like native.
  throw OdbcError({OdbcDiagRecord{"HY000", 0, message, 0}});
}

SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, const char* call) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return rc;
  auto records = ReadDiagnostics(handle_type, handle);
  if (records.empty()) {
    ThrowOwn("Wywołanie " + std::string(call) + " nie powiodło się (kod ODBC " +
             std::to_string(rc) + ")");
  }
  throw OdbcError(std::move(records));
}

}  // namespace kvx
