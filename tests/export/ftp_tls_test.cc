#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <algorithm>
#include <fstream>

#include "common/date_time.h"
#include "export/ftp_client.h"
#include "export/ftp_delivery.h"
#include "support/fixed_clock.h"
#include "support/ftp_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_files.h"

namespace kvx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using test::FtpServer;
using test::FtpServerTls;

FtpConnectResult Connect(FtpClient& client, const FtpServer& server, bool passive = true) {
  return client.ConnectFtp(server.host(), server.user(), server.password(), passive, false, "", 0,
                           "", "");
}

std::vector<std::string> Names(const std::vector<test::FtpCommand>& commands) {
  std::vector<std::string> names;
  for (const auto& command : commands) names.push_back(command.name + " " + command.argument);
  return names;
}

// libcurl before 8.0 does not encrypt an actively opened data connection, so the client refuses
// active mode over TLS there.
bool ActiveModeProtected() {
  return curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000;
}

class FtpTlsTest : public ::testing::Test {
 protected:
  FtpServer Server(FtpServerTls tls, const std::filesystem::path& certificate) {
    return FtpServer({.tls = tls, .certificate = certificate});
  }

  test::TestCertificates certificates_;
  FtpClient client_{FtpWaits{}, FtpTrust{.ca_file = certificates_.ca()}};
};

TEST_F(FtpTlsTest, UploadsAndRenamesOverProtectedConnections) {
  struct Case {
    const char* name;
    FtpServerTls tls;
    bool passive;
    std::vector<std::string> security_commands;
  };
  const Case cases[] = {
      {"explicit, passive", FtpServerTls::kExplicit, true, {"AUTH TLS", "PBSZ 0", "PROT P"}},
      {"explicit, active", FtpServerTls::kExplicit, false, {"AUTH TLS", "PBSZ 0", "PROT P"}},
      // Secured before the greeting: no AUTH.
      {"implicit, passive", FtpServerTls::kImplicit, true, {"PBSZ 0", "PROT P"}},
      {"implicit, active", FtpServerTls::kImplicit, false, {"PBSZ 0", "PROT P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir local;
    const std::string bytes(100000, 'k');
    std::ofstream(local.path() / "a.xml", std::ios::binary) << bytes;
    FtpServer server = Server(c.tls, certificates_.trusted());
    std::filesystem::create_directory(server.home() / "in");

    const auto connection = Connect(client_, server, c.passive);
    if (!c.passive && !ActiveModeProtected()) {
      EXPECT_FALSE(connection.connected);
      EXPECT_THAT(connection.error, HasSubstr("Włącz tryb pasywny"));
      EXPECT_THAT(server.Commands(), IsEmpty());
      continue;
    }
    EXPECT_TRUE(connection.connected) << connection.error;
    if (!connection.connected) continue;
    client_.ChangeDir("in");
    client_.Upload(local.path() / "a.xml", "a.xml.part");
    client_.Rename("a.xml.part", "a.xml");
    client_.DisconnectFtp();

    EXPECT_EQ(test::ReadFileBytes(server.home() / "in" / "a.xml"), bytes);
    EXPECT_FALSE(std::filesystem::exists(server.home() / "in" / "a.xml.part"));
    // The server demands TLS on both connections, so the upload itself proves the protection;
    // the commands show it was asked for before the login.
    EXPECT_EQ(Names(server.Commands({"AUTH", "PBSZ", "PROT"})), c.security_commands);
    const auto commands = Names(server.Commands());
    const auto user = std::find(commands.begin(), commands.end(), "USER " + server.user());
    if (c.tls == FtpServerTls::kExplicit) {
      EXPECT_LT(std::find(commands.begin(), commands.end(), "AUTH TLS"), user);
    }
  }
}

// A certificate that does not verify ends the connection before the user name or the password is
// sent, and never leads to a plain session.
TEST_F(FtpTlsTest, CertificatesThatDoNotVerifyAreRefused) {
  struct Case {
    const char* name;
    FtpServerTls tls;
    std::filesystem::path certificate;
  };
  const Case cases[] = {
      {"explicit, no trusted issuer", FtpServerTls::kExplicit, certificates_.self_signed()},
      {"explicit, another name", FtpServerTls::kExplicit, certificates_.wrong_name()},
      {"implicit, no trusted issuer", FtpServerTls::kImplicit, certificates_.self_signed()},
      {"implicit, another name", FtpServerTls::kImplicit, certificates_.wrong_name()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtpServer server = Server(c.tls, c.certificate);
    const auto connection = Connect(client_, server);
    EXPECT_FALSE(connection.connected);
    EXPECT_THAT(connection.error, Not(IsEmpty()));
    EXPECT_FALSE(client_.Connected());
    EXPECT_THAT(server.Commands({"USER", "PASS"}), IsEmpty());
  }
}

// The client keeps the trust store and the TLS sessions of earlier sessions for the next ones; a
// server whose certificate does not verify is refused all the same after a verified session, and
// every session still ends its own connection with QUIT.
TEST_F(FtpTlsTest, ReuseAfterAVerifiedSessionRefusesWhatDoesNotVerify) {
  for (FtpServerTls tls : {FtpServerTls::kExplicit, FtpServerTls::kImplicit}) {
    SCOPED_TRACE(tls == FtpServerTls::kExplicit ? "explicit" : "implicit");
    FtpServer trusted = Server(tls, certificates_.trusted());
    for (const auto& untrusted : {certificates_.self_signed(), certificates_.wrong_name()}) {
      SCOPED_TRACE(untrusted.filename().string());
      const auto verified = Connect(client_, trusted);
      ASSERT_TRUE(verified.connected) << verified.error;
      client_.ChangeDir("/");
      client_.DisconnectFtp();

      FtpServer other = Server(tls, untrusted);
      const auto refused = Connect(client_, other);
      EXPECT_FALSE(refused.connected);
      EXPECT_FALSE(client_.Connected());
      EXPECT_THAT(other.Commands({"USER", "PASS"}), IsEmpty());
    }
    const auto again = Connect(client_, trusted);
    EXPECT_TRUE(again.connected) << again.error;
    client_.DisconnectFtp();
    std::vector<std::string> sessions;
    for (const auto& command : trusted.Commands({"USER", "QUIT"})) sessions.push_back(command.name);
    EXPECT_THAT(sessions, ElementsAre("USER", "QUIT", "USER", "QUIT", "USER", "QUIT"));
  }
}

// A TLS session's connection is ended from a cache of its own: a server that leaves the QUIT
// unanswered still costs a command's short wait, not the long one of an upload.
TEST_F(FtpTlsTest, AnUnansweredQuitCostsACommandsWait) {
  using std::chrono::seconds;
  FtpServer server({.tls = FtpServerTls::kExplicit,
                    .certificate = certificates_.trusted(),
                    .silent_commands = {"QUIT"}});
  test::ScopedTempDir local;
  std::ofstream(local.path() / "a.xml") << "a";
  FtpClient client({.reply = seconds(40), .stall = seconds(40), .command = seconds(1)},
                   FtpTrust{.ca_file = certificates_.ca()});
  ASSERT_TRUE(Connect(client, server).connected);
  client.Upload(local.path() / "a.xml", "a.xml");
  const auto start = std::chrono::steady_clock::now();
  client.DisconnectFtp();
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(20));
  EXPECT_EQ(server.Commands({"QUIT"}).size(), 1u);
}

// The system's trust store alone does not know the test authority.
TEST_F(FtpTlsTest, WithoutTheAuthorityTheSystemStoreDecides) {
  FtpServer server = Server(FtpServerTls::kExplicit, certificates_.trusted());
  FtpClient client;
  const auto connection = Connect(client, server);
  EXPECT_FALSE(connection.connected);
  EXPECT_THAT(server.Commands({"USER", "PASS"}), IsEmpty());
}

TEST_F(FtpTlsTest, AServerWithoutTlsIsRefusedNotUsedInClear) {
  FtpServer plain;
  for (const std::string scheme : {"ftps://", "ftps-implicit://"}) {
    SCOPED_TRACE(scheme);
    const auto connection = client_.ConnectFtp(scheme + plain.host(), plain.user(),
                                               plain.password(), true, false, "", 0, "", "");
    EXPECT_FALSE(connection.connected);
    EXPECT_THAT(connection.error, Not(IsEmpty()));
  }
  EXPECT_THAT(plain.Commands({"USER", "PASS"}), IsEmpty());
}

// The delivery rules hold over TLS as over plain FTP: into the directory under the temporary
// name, then the rename, then the local file goes.
TEST_F(FtpTlsTest, DeliveryKeepsItsRules) {
  const LocalTime now = MakeLocalTime(2014, 3, 6, 6, 30, 7);
  test::FixedClock clock{now};
  for (FtpServerTls tls : {FtpServerTls::kExplicit, FtpServerTls::kImplicit}) {
    SCOPED_TRACE(tls == FtpServerTls::kExplicit ? "explicit" : "implicit");
    test::ScopedTempDir export_dir;
    for (const char* name : {"a.xml", "b.xml"})
      std::ofstream(export_dir.path() / name) << name;
    FtpServer server = Server(tls, certificates_.trusted());
    std::filesystem::create_directory(server.home() / "in");

    const DeliveryResult result =
        DeliverFiles(client_, {"a.xml", "b.xml"}, export_dir.path(),
                     {server.host(), server.user(), server.password(), "in", true}, clock);
    EXPECT_FALSE(result.delivery_error);
    EXPECT_EQ(test::ReadFileBytes(server.home() / "in" / "b.xml"), "b.xml");
    EXPECT_FALSE(std::filesystem::exists(export_dir.path() / "a.xml"));
    EXPECT_THAT(Names(server.Commands({"STOR", "RNFR", "RNTO"})),
                ElementsAre("STOR a.xml.part", "RNFR a.xml.part", "RNTO a.xml", "STOR b.xml.part",
                            "RNFR b.xml.part", "RNTO b.xml"));
  }
}

}  // namespace
}  // namespace kvx
