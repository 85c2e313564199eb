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

}  // namespace
}  // namespace kvx
