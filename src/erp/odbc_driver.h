#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvx {

using OdbcKeywords = std::vector<std::pair<std::string, std::string>>;

/// The TDS packet size the program asks the server for: SQL Server's largest. A large FOR XML
/// document then arrives in an eighth of the socket reads that the default 4096 needs.
constexpr std::uint32_t kTdsPacketSize = 32767;

/// The keywords that choose this platform's SQL Server driver and address the server (host and an
/// optional port), with the driver's fixed options. The one place that knows which driver is used.
OdbcKeywords PlatformDriverKeywords(std::string_view host, std::string_view port);

/// The packet size to set as the connection attribute SQL_ATTR_PACKET_SIZE before connecting, for a
/// driver that takes it there rather than from the connection string; 0 sets nothing.
std::uint32_t PacketSizeConnectAttribute();

/// True when the driver takes UTF-8 text (SQL_C_CHAR) for Unicode parameters. It turns any text
/// into the server's form in a buffer of its own, so a long text is then handed over as it is,
/// without a UTF-16 copy of ours beside the driver's.
bool DriverTakesUtf8Text();

/// A connection-string value in the driver's syntax: braced when it holds characters that would end
/// or open a value. Returns false for a value the driver cannot take as one value.
bool QuoteOdbcValue(const std::string& value, std::string& quoted);

}  // namespace kvx
