#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvx {

using OdbcKeywords = std::vector<std::pair<std::string, std::string>>;

/// The keywords that choose this platform's SQL Server driver and address the server (host and an
/// optional port), with the driver's fixed options. The one place that knows which driver is used.
OdbcKeywords PlatformDriverKeywords(std::string_view host, std::string_view port);

/// True when the driver takes UTF-8 text (SQL_C_CHAR) for Unicode parameters. It turns any text
/// into the server's form in a buffer of its own, so a long text is then handed over as it is,
/// without a UTF-16 copy of ours beside the driver's.
bool DriverTakesUtf8Text();

/// A connection-string value in the driver's syntax: braced when it holds characters that would end
/// or open a value. Returns false for a value the driver cannot take as one value.
bool QuoteOdbcValue(const std::string& value, std::string& quoted);

}  // namespace kvx
