/*
 * Checks how a configured FTP host string becomes a transport, a port and two textual forms, and
 * how a location's separate protocol column is folded into that string first. ParseFtpAddress
 * reads an optional scheme, a host and a port. FtpHostForTransport combines a bare host with the
 * protocol name before parsing. Malformed input is rejected with a runtime_error whose message
 * quotes the input.
 */
#include "export/ftp_address.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvx {
namespace {

TEST(FtpAddressTest, TheFormOfTheHostChoosesTheTransport) {
  struct Case {
    std::string host;
    FtpTransport transport;
    std::string authority;
    std::string known_hosts_name;
  };
  // Default ports follow the scheme: 21 for plain FTP and explicit TLS, 990 for implicit TLS and
  // 22 for SFTP. Authority brackets only IPv6 hosts. The known-hosts name is always bracketed,
  // except SFTP on port 22, which uses the bare host as OpenSSH known_hosts files do. A bare
  // "fe80::1" is read as one IPv6 host, not as host plus port. Scheme case is ignored, and one
  // trailing slash is accepted.
  const Case cases[] = {
      // Today's values stay plain FTP.
      {"ftp.example.pl", FtpTransport::kPlain, "ftp.example.pl:21", "[ftp.example.pl]:21"},
      {"10.0.0.5:2121", FtpTransport::kPlain, "10.0.0.5:2121", "[10.0.0.5]:2121"},
      {"[::1]:2121", FtpTransport::kPlain, "[::1]:2121", "[::1]:2121"},
      {"fe80::1", FtpTransport::kPlain, "[fe80::1]:21", "[fe80::1]:21"},
      {"ftps://ftp.example.pl", FtpTransport::kExplicitTls, "ftp.example.pl:21", "[ftp.example.pl]:21"},
      {"FTPS://h:2121/", FtpTransport::kExplicitTls, "h:2121", "[h]:2121"},
      {"ftps-implicit://h", FtpTransport::kImplicitTls, "h:990", "[h]:990"},
      {"ftps-implicit://h:9990", FtpTransport::kImplicitTls, "h:9990", "[h]:9990"},
      {"sftp://h", FtpTransport::kSftp, "h:22", "h"},
      {"sftp://[::1]:2222", FtpTransport::kSftp, "[::1]:2222", "[::1]:2222"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const FtpAddress address = ParseFtpAddress(c.host);
    EXPECT_EQ(address.transport, c.transport);
    EXPECT_EQ(address.Authority(), c.authority);
    EXPECT_EQ(address.KnownHostsName(), c.known_hosts_name);
  }
}

// A mistyped scheme must not end up as a plain FTP connection carrying the password in clear.
TEST(FtpAddressTest, UnknownSchemesAndPathsAreRefused) {
  // Each entry fails in its own way: an unknown or plain ftp scheme, a missing host, a path after
  // the host, a scheme without its slashes, user info, or port 0.
  for (const std::string host :
       {"ftpes://h", "ftp://h", "http://h", "sftp://", "ftps://h/dir", "ftps://h//", "sftp:/h",
        "ftps-implicit:h", "ftps://user@h", "sftp://h:0"}) {
    SCOPED_TRACE(host);
    try {
      ParseFtpAddress(host);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Nieprawidłowy adres serwera FTP: \"" + host + "\"");
    }
  }
}

// FTP_PROTOKOL chooses for a bare host; a scheme in FTP_HOST, always a secure one, overrides it, so
// the pair never comes out weaker than either half.
TEST(FtpAddressTest, TheLocationsTransportAppliesToABareHost) {
  struct Case {
    std::string host;
    std::string protokol;
    FtpTransport transport;
    int port;
  };
  const Case cases[] = {
      {"h", "", FtpTransport::kPlain, 21},  // a row older than the column
      {"h:2121", "FTP", FtpTransport::kPlain, 2121},
      {"h", "FTPS", FtpTransport::kExplicitTls, 21},
      {"h", "FTPS_IMPLICIT", FtpTransport::kImplicitTls, 990},
      {"h", "SFTP", FtpTransport::kSftp, 22},
      {"[::1]:2222", "SFTP", FtpTransport::kSftp, 2222},
      {"sftp://h", "FTP", FtpTransport::kSftp, 22},
      {"ftps-implicit://h", "", FtpTransport::kImplicitTls, 990},
      {"ftps://h:2121", "SFTP", FtpTransport::kExplicitTls, 2121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.protokol);
    const FtpAddress address = ParseFtpAddress(FtpHostForTransport(c.host, c.protokol));
    EXPECT_EQ(address.transport, c.transport);
    EXPECT_EQ(address.port, c.port);
  }
  // Lowercase, unknown and space-padded names are refused instead of falling back to plain FTP.
  for (const std::string protokol : {"sftp", "TLS", "FTP "}) {
    SCOPED_TRACE(protokol);
    try {
      FtpHostForTransport("h", protokol);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Nieprawidłowy protokół FTP: \"" + protokol + "\"");
    }
  }
  // A scheme the parser refuses is still refused when the column names a secure transport.
  EXPECT_THROW(ParseFtpAddress(FtpHostForTransport("ftp://h", "SFTP")), std::runtime_error);
}

}  // namespace
}  // namespace kvx
