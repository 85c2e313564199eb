/*
 * Turns an FTP_HOST string into a transport, host and port, and writes an address back out for
 * URLs and known_hosts files. ParseFtpAddress removes the first scheme prefix from kSchemes that
 * matches in any letter case, which also sets the default port. ParseAuthority then splits off the
 * port and checks the host's characters, throwing on anything malformed. FtpHostForTransport puts
 * the scheme of the FTP_PROTOKOL choice in front of a host that names none.
 */
#include "export/ftp_address.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kvx {
namespace {

struct Scheme {
  const char* prefix;
  FtpTransport transport;
  int default_port;
};

// Plain FTP has no prefix here: a host that matches none stays kPlain with port 21.
constexpr Scheme kSchemes[] = {
    {"ftps://", FtpTransport::kExplicitTls, 21},
    {"ftps-implicit://", FtpTransport::kImplicitTls, 990},
    {"sftp://", FtpTransport::kSftp, 22},
};

[[noreturn]] void ThrowBadHost(const std::string& host) {
  throw std::runtime_error("Nieprawidłowy adres serwera FTP: \"" + host + "\"");
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The five-digit limit keeps stoi from overflowing; "99999" passes the digit check but fails the
// range check.
int ParsePort(const std::string& text, const std::string& host) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    ThrowBadHost(host);
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) ThrowBadHost(host);
  return port;
}

/// "name", "name:port", "[v6]", "[v6]:port" or a bare IPv6 address.
void ParseAuthority(const std::string& text, const std::string& host, FtpAddress& address) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) ThrowBadHost(host);
    address.host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') ThrowBadHost(host);
      address.port = ParsePort(rest.substr(1), host);
    }
    if (address.host.empty() || !std::all_of(address.host.begin(), address.host.end(), IsIpv6Character))
      ThrowBadHost(host);
    return;
  }
  // Two or more colons without brackets can only be a bare IPv6 address, which cannot carry a
  // port: "::1" keeps the default port.
  if (std::count(text.begin(), text.end(), ':') > 1) {
    if (!std::all_of(text.begin(), text.end(), IsIpv6Character)) ThrowBadHost(host);
    address.host = text;
    return;
  }
  const auto colon = text.find(':');
  address.host = text.substr(0, colon);
  if (colon != std::string::npos) address.port = ParsePort(text.substr(colon + 1), host);
  if (address.host.empty() || !std::all_of(address.host.begin(), address.host.end(), IsNameCharacter))
    ThrowBadHost(host);
}

// For kPlain no entry matches, so the empty prefix leaves the host as it is.
const char* SchemeOf(FtpTransport transport) {
  for (const Scheme& scheme : kSchemes)
    if (scheme.transport == transport) return scheme.prefix;
  return "";
}

}  // namespace

std::string FtpAddress::Authority() const {
  // After parsing, only an IPv6 host holds a colon; host "fe80::1" with port 21 gives
  // "[fe80::1]:21".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string FtpAddress::KnownHostsName() const {
  if (port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

FtpAddress ParseFtpAddress(const std::string& ftp_host) {
  FtpAddress address;
  std::string rest = ftp_host;
  int default_port = 21;
  for (const Scheme& scheme : kSchemes) {
    if (StartsWithNoCase(ftp_host, scheme.prefix)) {
      address.transport = scheme.transport;
      default_port = scheme.default_port;
      rest = ftp_host.substr(std::char_traits<char>::length(scheme.prefix));
      // Only one trailing slash is dropped, so "host//" still fails the name check.
      if (!rest.empty() && rest.back() == '/') rest.pop_back();
      break;
    }
  }
  // Zero means "no port given": ParsePort never returns it, so the default applies only when no
  // port was written.
  address.port = 0;
  ParseAuthority(rest, ftp_host, address);
  if (address.port == 0) address.port = default_port;
  return address;
}

std::string FtpHostForTransport(const std::string& ftp_host, const std::string& ftp_protokol) {
  const FtpTransportChoice* chosen = nullptr;
  for (const FtpTransportChoice& choice : kFtpTransportChoices) {
    // An empty FTP_PROTOKOL matches only the kPlain entry; every other word must equal a stored
    // value exactly.
    const bool older_row = ftp_protokol.empty() && choice.transport == FtpTransport::kPlain;
    if (ftp_protokol == choice.stored || older_row) chosen = &choice;
  }
  if (!chosen) throw std::runtime_error("Nieprawidłowy protokół FTP: \"" + ftp_protokol + "\"");
  // A host that already names a scheme comes back unchanged and is only checked later by
  // ParseFtpAddress.
  if (ftp_host.find("://") != std::string::npos) return ftp_host;
  return SchemeOf(chosen->transport) + ftp_host;
}

}  // namespace kvx
