/*
 * Converts one result cell, a variant of NULL, int64, bool, text or date-time, into the type the
 * caller asks for. Neighbouring forms are accepted (text parsed as an integer or date-time, a bit
 * as 0 or 1), and a value that cannot be read as the asked type throws OdbcError naming the
 * column. The optional-returning conversions turn NULL into an empty optional.
 */
#include "erp/odbc_cell.h"

#include <charconv>
#include <string_view>

#include "erp/ascii_text.h"
#include "erp/odbc_diagnostics.h"
#include "erp/odbc_timestamp.h"

namespace kvx {

std::optional<std::int32_t> CellInt(const OdbcCell& v, const std::string& column) {
  std::int64_t n = 0;
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    n = *i;
  } else if (const auto* b = std::get_if<bool>(&v)) {
    n = *b ? 1 : 0;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    // After Trim the whole rest must parse: " 42 " gives 42, "42x" throws because the parse stops
    // early.
    const std::string_view t = Trim(*s);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size()) {
      ThrowOwn("Kolumna " + column + " nie zawiera liczby całkowitej: " + *s);
    }
  } else {
    ThrowOwn("Kolumna " + column + " zawiera datę i czas, a nie liczbę całkowitą");
  }
  // The range is checked after parsing as 64 bits, so the text "3000000000" parses but throws
  // here.
  if (n < INT32_MIN || n > INT32_MAX) {
    ThrowOwn("Wartość kolumny " + column + " jest poza zakresem");
  }
  return static_cast<std::int32_t>(n);
}

std::optional<bool> CellBool(const OdbcCell& v, const std::string& column) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) {
    const std::string_view t = Trim(*s);
    if (EqualsNoCase(t, "true")) return true;
    if (EqualsNoCase(t, "false")) return false;
  }
  // Everything else, NULL included, goes through CellInt: "1" gives true, "yes" and a date-time
  // throw.
  const auto n = CellInt(v, column);
  if (!n) return std::nullopt;
  return *n != 0;
}

std::optional<std::string> CellText(const OdbcCell& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return std::string(*b ? "1" : "0");
  // The only alternative left is a date-time.
  return OdbcDateTimeText(std::get<OdbcDateTime>(v));
}

std::optional<OdbcDateTime> CellDateTime(const OdbcCell& v, const std::string& column) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* t = std::get_if<OdbcDateTime>(&v)) return *t;
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (auto t = ParseOdbcDateTime(*s)) return t;
  }
  ThrowOwn("Kolumna " + column + " nie zawiera daty i czasu");
}

OdbcValue CellValue(const OdbcCell& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    // A value that fits 32 bits stays an integer; 5000000000 comes back as the text "5000000000"
    // rather than being cut.
    if (*i >= INT32_MIN && *i <= INT32_MAX) return static_cast<std::int32_t>(*i);
    return std::to_string(*i);
  }
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* t = std::get_if<OdbcDateTime>(&v)) return *t;
  return std::monostate{};
}

}  // namespace kvx
