#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "common/date_time.h"
#include "common/error_log.h"
#include "config/export_location.h"
#include "export/ftp_client.h"
#include "export/ftp_connection_check.h"
#include "export/ftp_delivery.h"
#include "export/ssh_host_key.h"
#include "support/fixed_clock.h"
#include "support/sftp_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::SftpOperation;
using test::SftpServer;

std::string ReadText(const fs::path& file) {
  return fs::exists(file) ? test::ReadFileBytes(file) : "";
}

std::vector<std::string> Describe(const std::vector<SftpOperation>& operations,
                                  const std::string& name) {
  std::vector<std::string> described;
  for (const auto& operation : operations) {
    if (operation.name != name) continue;
    std::string text = operation.name;
    for (const auto& path : operation.paths) text += " " + path;
    described.push_back(text);
  }
  return described;
}

class SftpTest : public ::testing::Test {
 protected:
  FtpConnectResult Connect(const SftpServer& server, const std::string& password,
                           SshHostKeyRule rule = SshHostKeyRule::kKnownOnly) {
    return client_.ConnectFtp(server.host(), server.user(), password, true, false, "", 0, "", "",
                              rule);
  }
  FtpConnectResult Connect(const SftpServer& server) { return Connect(server, server.password()); }
  ExportLocation Location(const SftpServer& server, const std::string& password) const {
    ExportLocation location;
    location.FTP_HOST = server.host();
    location.FTP_UZYTKOWNIK = server.user();
    location.FTP_HASLO = password;
    location.FTP_CZY_TRYB_PASYWNY = true;
    return location;
  }

  test::ScopedTempDir dane_;
  fs::path known_hosts_ = dane_.path() / "known_hosts";
  FtpClient client_{FtpWaits{}, FtpTrust{.known_hosts = known_hosts_}};
};

// The key is taken on the first successful connection test, and only then; from then on it is
// what every connection requires.
TEST_F(SftpTest, TheConnectionTestLearnsTheHostKey) {
  SftpServer server;
  const std::string server_name = "127.0.0.1:" + std::to_string(server.port());

  const auto unknown = Connect(server);
  EXPECT_FALSE(unknown.connected);
  EXPECT_EQ(unknown.error, UnknownHostKeyMessage(server_name, known_hosts_));

  const auto refused = CheckFtpConnection(client_, Location(server, "zle-haslo"));
  EXPECT_FALSE(refused.connected);
  EXPECT_FALSE(fs::exists(known_hosts_)) << "a failed test must not learn the key";

  const auto learned = CheckFtpConnection(client_, Location(server, server.password()));
  EXPECT_TRUE(learned.connected) << learned.error;
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(ReadText(known_hosts_), server.KnownHostsLine() + "\n");

  const auto known = Connect(server);
  EXPECT_TRUE(known.connected) << known.error;
  EXPECT_TRUE(CheckFtpConnection(client_, Location(server, server.password())).connected);
  EXPECT_EQ(ReadText(known_hosts_), server.KnownHostsLine() + "\n");
}

TEST_F(SftpTest, AChangedHostKeyIsRefusedEvenByTheConnectionTest) {
  SftpServer server;
  SftpServer impostor_key_source;
  const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
  std::string other = impostor_key_source.KnownHostsLine();
  other = name + other.substr(other.find(' '));
  std::ofstream(known_hosts_) << other << "\n";

  for (SshHostKeyRule rule : {SshHostKeyRule::kKnownOnly, SshHostKeyRule::kLearnNew}) {
    SCOPED_TRACE(rule == SshHostKeyRule::kKnownOnly ? "delivery" : "connection test");
    const auto result = Connect(server, server.password(), rule);
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.error, ChangedHostKeyMessage("127.0.0.1:" + std::to_string(server.port()),
                                                  known_hosts_));
  }
  EXPECT_EQ(ReadText(known_hosts_), other + "\n");
  EXPECT_THAT(server.Operations(), IsEmpty());
}

// SFTP keeps no directory on the server: the client resolves names against the login directory
// or the one chosen with ChangeDir, as FTP's CWD would.
TEST_F(SftpTest, NamesAreTakenFromTheChosenDirectory) {
  SftpServer server;
  std::ofstream(known_hosts_) << server.KnownHostsLine() << "\n";
  fs::create_directories(server.home() / "in" / "dwa słowa");
  test::ScopedTempDir local;
  std::ofstream(local.path() / "a.xml", std::ios::binary) << "zawartość";

  ASSERT_TRUE(Connect(server).connected);
  client_.Upload(local.path() / "a.xml", "w domu.xml");
  client_.ChangeDir("in");
  client_.ChangeDir("dwa słowa");
  client_.Upload(local.path() / "a.xml", "a.xml.part");
  client_.Rename("a.xml.part", "a \"b\".xml");
  client_.Upload(local.path() / "a.xml", "/home/kvx/in/abs.xml");
  client_.DisconnectFtp();

  EXPECT_EQ(ReadText(server.home() / "w domu.xml"), "zawartość");
  EXPECT_EQ(ReadText(server.home() / "in" / "dwa słowa" / "a \"b\".xml"), "zawartość");
  EXPECT_EQ(ReadText(server.home() / "in" / "abs.xml"), "zawartość");
  EXPECT_THAT(Describe(server.Operations(), "RENAME"),
              ElementsAre("RENAME /home/kvx/in/dwa słowa/a.xml.part /home/kvx/in/dwa słowa/a \"b\".xml"));

  ASSERT_TRUE(Connect(server).connected);
  EXPECT_THROW(client_.ChangeDir("brak"), std::runtime_error);
  EXPECT_FALSE(client_.Connected());
  EXPECT_FALSE(Connect(server, "zle-haslo").connected);
}

TEST_F(SftpTest, DeliveryKeepsItsRules) {
  const LocalTime now = MakeLocalTime(2014, 3, 6, 6, 30, 7);
  test::FixedClock clock{now};
  struct Case {
    const char* name;
    bool refuse_rename;
  };
  for (const Case& c : {Case{"delivered", false}, Case{"rename refused", true}}) {
    SCOPED_TRACE(c.name);
    SftpServer server({.refuse_rename = c.refuse_rename});
    std::ofstream(known_hosts_, std::ios::app) << server.KnownHostsLine() << "\n";
    fs::create_directory(server.home() / "in");
    test::ScopedTempDir export_dir;
    std::ofstream(export_dir.path() / "a.xml") << "a";

    const DeliveryResult result =
        DeliverFiles(client_, {"a.xml"}, export_dir.path(),
                     {server.host(), server.user(), server.password(), "in", true}, clock);

    EXPECT_THAT(Describe(server.Operations(), "OPEN"),
                testing::Each("OPEN /home/kvx/in/a.xml.part"));
    EXPECT_THAT(Describe(server.Operations(), "RENAME"),
                testing::Each("RENAME /home/kvx/in/a.xml.part /home/kvx/in/a.xml"));
    EXPECT_EQ(result.delivery_error, c.refuse_rename);
    EXPECT_EQ(fs::exists(export_dir.path() / "a.xml"), c.refuse_rename);
    if (c.refuse_rename) {
      EXPECT_THAT(result.failed_files, ElementsAre("a.xml"));
      ASSERT_EQ(result.error_lines.size(), 1u);
      EXPECT_THAT(result.error_lines[0], HasSubstr(FtpUploadErrorLine(now, "a.xml", "")));
    } else {
      EXPECT_EQ(ReadText(server.home() / "in" / "a.xml"), "a");
      EXPECT_THAT(result.error_lines, IsEmpty());
    }
  }
}

}  // namespace
}  // namespace kvx
