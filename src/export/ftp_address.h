#pragma once
#include <string>

namespace kvx {

/// How files travel to a location's server, chosen by the form of FTP_HOST.
enum class FtpTransport {
  kPlain,        ///< "host", "host:port": FTP in clear text, port 21
  kExplicitTls,  ///< "ftps://host[:port]": AUTH TLS on the control connection, port 21
  kImplicitTls,  ///< "ftps-implicit://host[:port]": TLS from the first byte, port 990
  kSftp,         ///< "sftp://host[:port]": SFTP over SSH, port 22
};

/// A parsed FTP_HOST.
struct FtpAddress {
  FtpTransport transport = FtpTransport::kPlain;
  /// The name or address, an IPv6 address without brackets.
  std::string host;
  int port = 0;

  /// "name:port" or "[v6]:port", as a URL carries it.
  std::string Authority() const;
  /// The server's name in a known_hosts file: "name" on port 22, "[name]:port" otherwise.
  std::string KnownHostsName() const;
};

/// Reads FTP_HOST: a name or address, optionally ":port", an IPv6 address in brackets when a port
/// follows, all optionally behind one of the schemes above (any letter case, one trailing "/"
/// allowed). Throws std::runtime_error "Nieprawidłowy adres serwera FTP: ..." for anything else,
/// so that a mistyped scheme never falls back to plain FTP.
FtpAddress ParseFtpAddress(const std::string& ftp_host);

/// A transport as FTP_PROTOKOL stores it and as the location editor offers it.
struct FtpTransportChoice {
  FtpTransport transport;
  const char* stored;
  const char* shown;
};
inline constexpr FtpTransportChoice kFtpTransportChoices[] = {
    {FtpTransport::kPlain, "FTP", "FTP"},
    {FtpTransport::kExplicitTls, "FTPS", "FTPS"},
    {FtpTransport::kImplicitTls, "FTPS_IMPLICIT", "FTPS (implicit)"},
    {FtpTransport::kSftp, "SFTP", "SFTP"},
};

/// The FTP_HOST a connection takes for a location: FTP_HOST as it is when it names a scheme,
/// otherwise FTP_HOST behind the scheme of the transport FTP_PROTOKOL chooses. The scheme wins
/// because it is the older way to choose, and it never weakens the choice: every scheme is a
/// secure one, so the pair gives plain FTP only when neither asks for more. FTP_PROTOKOL empty
/// (rows older than the column) means "FTP"; any other word throws std::runtime_error
/// "Nieprawidłowy protokół FTP: ..." rather than fall back to clear text.
std::string FtpHostForTransport(const std::string& ftp_host, const std::string& ftp_protokol);

}  // namespace kvx
