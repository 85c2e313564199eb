/*
 * Exercises the SFTP side of FtpClient against a local test SFTP server: host key acceptance and
 * storage, refusal of a linked known_hosts file, name resolution against the chosen directory, the
 * delivery rules and the bounded waits when the server goes silent. The SftpTest fixture gives
 * each test a temporary directory holding known_hosts and one client that trusts that file.
 * Connect logs in directly, while Location builds an ExportLocation for CheckFtpConnection, the
 * only path shown that asks the user about a key. Describe turns the server's operation log into
 * strings, so expectations compare operation names and the paths they touched.
 */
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

// Gives empty text for a missing file, so checking a file that was never written becomes a plain
// string mismatch.
std::string ReadText(const fs::path& file) {
  return fs::exists(file) ? test::ReadFileBytes(file) : "";
}

// Keeps only the operations with exactly this name, in log order, joining the name and its paths
// with single spaces; a rename of x to y becomes "RENAME x y".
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
  // Passive mode is on, and the trailing arguments are left empty or zero throughout these tests.
  FtpConnectResult Connect(const SftpServer& server, const std::string& password) {
    return client_.ConnectFtp(server.host(), server.user(), password, true, false, "", 0, "", "");
  }
  FtpConnectResult Connect(const SftpServer& server) { return Connect(server, server.password()); }
  // Fills only host, user, password and the passive flag; every other field keeps its default.
  ExportLocation Location(const SftpServer& server, const std::string& password) const {
    ExportLocation location;
    location.FTP_HOST = server.host();
    location.FTP_UZYTKOWNIK = server.user();
    location.FTP_HASLO = password;
    location.FTP_CZY_TRYB_PASYWNY = true;
    return location;
  }

  test::ScopedTempDir dane_;
  // Members are initialised in declaration order, so dane_ must come before this path and the path
  // before client_, which is built from it.
  fs::path known_hosts_ = dane_.path() / "known_hosts";
  FtpClient client_{FtpWaits{}, FtpTrust{.known_hosts = known_hosts_}};
};

// A new server's key is stored only when the user accepts it and the login then succeeds; from
// then on it is what every connection requires, and the test asks no more.
TEST_F(SftpTest, TheConnectionTestStoresANewKeyOnlyOnceAccepted) {
  SftpServer server;
  // The host:port form used in messages, with no brackets; known_hosts lines use the bracketed
  // form shown in the next test.
  const std::string server_name = "127.0.0.1:" + std::to_string(server.port());
  std::vector<SshHostKeyOffer> asked;
  // Every callback made here appends to the same vector, so asked counts how many times the user
  // was asked across all the checks below.
  const auto answer = [&asked](bool yes) {
    return [&asked, yes](const SshHostKeyOffer& offer) {
      asked.push_back(offer);
      return yes;
    };
  };

  // A direct Connect never asks: with no stored key it fails with the unknown-key message.
  const auto unknown = Connect(server);
  EXPECT_FALSE(unknown.connected);
  EXPECT_EQ(unknown.error, UnknownHostKeyMessage(server_name, known_hosts_));

  const ExportLocation location = Location(server, server.password());
  const auto declined = CheckFtpConnection(client_, location, answer(false));
  EXPECT_FALSE(declined.connected);
  EXPECT_EQ(declined.error, DeclinedHostKeyMessage(server_name));
  // The key is accepted but the wrong password fails the login, so nothing is stored; together
  // with the decline this makes two offers.
  const auto refused = CheckFtpConnection(client_, Location(server, "zle-haslo"), answer(true));
  EXPECT_FALSE(refused.connected);
  EXPECT_FALSE(fs::exists(known_hosts_)) << "nothing is stored without a login";
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].server, server_name);
  EXPECT_EQ(asked[0].offered.KnownHostsLine(asked[0].known_hosts_name), server.KnownHostsLine());
  // No stored key marks the offer as a new server, unlike the changed-key test.
  EXPECT_FALSE(asked[0].stored.has_value());

  const auto accepted = CheckFtpConnection(client_, location, answer(true));
  EXPECT_TRUE(accepted.connected) << accepted.error;
  // The check succeeds but leaves the client disconnected.
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(ReadText(known_hosts_), server.KnownHostsLine() + "\n");
  // Asked before the password went out: it went only where the key had been accepted.
  EXPECT_THAT(Describe(server.Operations(), "AUTH"), ElementsAre("AUTH kvx", "AUTH kvx"));

  // Once the key is stored neither a direct Connect nor a check asks again: the count stays at 3,
  // the third offer being the accepted one above.
  EXPECT_TRUE(Connect(server).connected);
  EXPECT_TRUE(CheckFtpConnection(client_, location, answer(false)).connected);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(ReadText(known_hosts_), server.KnownHostsLine() + "\n");
}

// A changed key is refused by every delivery; the test shows both keys and replaces the stored one
// only when told to.
TEST_F(SftpTest, AChangedKeyIsReplacedOnlyWhenAccepted) {
  SftpServer server;
  SftpServer impostor_key_source;
  const std::string server_name = "127.0.0.1:" + std::to_string(server.port());
  // The bracketed host:port form that known_hosts uses, matching the lines the server produces.
  const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
  std::string other = impostor_key_source.KnownHostsLine();
  // Keeps the impostor line from its first space on (key type and key) and puts this server's name
  // in front, giving an entry for this server with a different key.
  other = name + other.substr(other.find(' '));
  // Two lines: an unrelated host with the impostor key first, then the changed entry for this
  // server; only the second may be replaced.
  std::ofstream(known_hosts_) << "inny.example.pl " << other.substr(other.find(' ') + 1) << "\n"
                              << other << "\n";
  const std::string before = ReadText(known_hosts_);

  const auto delivery = Connect(server);
  EXPECT_FALSE(delivery.connected);
  EXPECT_EQ(delivery.error, ChangedHostKeyMessage(server_name, known_hosts_));

  // Declining comes first, because after an acceptance the stored key matches and the second round
  // would no longer see a changed key.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Tak" : "Nie");
    std::optional<SshHostKeyOffer> asked;
    const auto result = CheckFtpConnection(client_, Location(server, server.password()),
                                           [&](const SshHostKeyOffer& offer) {
                                             asked = offer;
                                             return yes;
                                           });
    EXPECT_EQ(result.connected, yes) << result.error;
    // A stored key in the offer marks a changed key, and the test shows it next to the offered
    // one.
    ASSERT_TRUE(asked && asked->stored);
    EXPECT_EQ(asked->stored->KnownHostsLine(name), other);
    EXPECT_EQ(asked->offered.KnownHostsLine(name), server.KnownHostsLine());
  }
  // Cutting after the first newline keeps the unrelated line, including its newline, word for
  // word; only this server's entry becomes the new key.
  EXPECT_EQ(ReadText(known_hosts_), before.substr(0, before.find('\n') + 1) +
                                        server.KnownHostsLine() + "\n");
  EXPECT_TRUE(Connect(server).connected);
}

// The link points to a file holding the right key, yet the connection is refused and the error
// names the link.
TEST_F(SftpTest, AKnownHostsLinkIsNotFollowed) {
  SftpServer server;
  test::ScopedTempDir elsewhere;
  std::ofstream(elsewhere.path() / "klucze") << server.KnownHostsLine() << "\n";
  fs::create_symlink(elsewhere.path() / "klucze", known_hosts_);
  const auto result = Connect(server);
  EXPECT_FALSE(result.connected);
  EXPECT_THAT(result.error, HasSubstr("dowiązaniem symbolicznym"));
}

// SFTP keeps no directory on the server: the client resolves names against the login directory
// or the one chosen with ChangeDir, as FTP's CWD would.
TEST_F(SftpTest, NamesAreTakenFromTheChosenDirectory) {
  SftpServer server;
  std::ofstream(known_hosts_) << server.KnownHostsLine() << "\n";
  // A name with a space and non-ASCII letters tests that paths are passed through intact.
  fs::create_directories(server.home() / "in" / "dwa słowa");
  test::ScopedTempDir local;
  std::ofstream(local.path() / "a.xml", std::ios::binary) << "zawartość";

  ASSERT_TRUE(Connect(server).connected);
  // Before any ChangeDir a relative name lands in the login directory.
  client_.Upload(local.path() / "a.xml", "w domu.xml");
  client_.ChangeDir("in");
  // Each ChangeDir is relative to the previous one, so the two calls select in, then the directory
  // inside it.
  client_.ChangeDir("dwa słowa");
  client_.Upload(local.path() / "a.xml", "a.xml.part");
  client_.Rename("a.xml.part", "a \"b\".xml");
  // An absolute name ignores the chosen directory; the operation log shows the login directory as
  // /home/kvx, so this lands in home/in.
  client_.Upload(local.path() / "a.xml", "/home/kvx/in/abs.xml");
  client_.DisconnectFtp();

  EXPECT_EQ(ReadText(server.home() / "w domu.xml"), "zawartość");
  EXPECT_EQ(ReadText(server.home() / "in" / "dwa słowa" / "a \"b\".xml"), "zawartość");
  EXPECT_EQ(ReadText(server.home() / "in" / "abs.xml"), "zawartość");
  // Both rename paths reach the server already resolved to absolute paths under the chosen
  // directory.
  EXPECT_THAT(Describe(server.Operations(), "RENAME"),
              ElementsAre("RENAME /home/kvx/in/dwa słowa/a.xml.part /home/kvx/in/dwa słowa/a \"b\".xml"));

  ASSERT_TRUE(Connect(server).connected);
  // A failed ChangeDir throws and also drops the connection.
  EXPECT_THROW(client_.ChangeDir("brak"), std::runtime_error);
  EXPECT_FALSE(client_.Connected());
  // The wrong password is refused, so the earlier logins were really checked.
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
    // Appended because the fixture's file outlives each iteration, while each case starts a new
    // server with its own key.
    std::ofstream(known_hosts_, std::ios::app) << server.KnownHostsLine() << "\n";
    fs::create_directory(server.home() / "in");
    test::ScopedTempDir export_dir;
    std::ofstream(export_dir.path() / "a.xml") << "a";

    // Positional fields: host, user, password, remote directory "in" and passive mode.
    const DeliveryResult result =
        DeliverFiles(client_, {"a.xml"}, export_dir.path(),
                     {server.host(), server.user(), server.password(), "in", true}, clock);

    // The file is opened only under its .part name, even when the rename is refused.
    EXPECT_THAT(Describe(server.Operations(), "OPEN"),
                testing::Each("OPEN /home/kvx/in/a.xml.part"));
    EXPECT_THAT(Describe(server.Operations(), "RENAME"),
                testing::Each("RENAME /home/kvx/in/a.xml.part /home/kvx/in/a.xml"));
    EXPECT_EQ(result.delivery_error, c.refuse_rename);
    // The local file is removed only after a delivery that succeeds, and kept when the rename
    // fails.
    EXPECT_EQ(fs::exists(export_dir.path() / "a.xml"), c.refuse_rename);
    if (c.refuse_rename) {
      EXPECT_THAT(result.failed_files, ElementsAre("a.xml"));
      ASSERT_EQ(result.error_lines.size(), 1u);
      // The expected line is built from the fixed clock's time and the file name.
      EXPECT_THAT(result.error_lines[0], HasSubstr(FtpUploadErrorLine(now, "a.xml", "")));
    } else {
      EXPECT_EQ(ReadText(server.home() / "in" / "a.xml"), "a");
      EXPECT_THAT(result.error_lines, IsEmpty());
    }
  }
}

// A frozen SFTP server costs the wait that fits where it froze, as on FTP: the stall limit while
// data is to be sent, the reply wait for the uploaded file's confirmation, a command's wait for the
// rename. The other waits are long, so a test that ends in time shows which one applied.
TEST_F(SftpTest, AServerThatStopsAnsweringCostsOneBoundedWait) {
  using std::chrono::seconds;
  // silent names the SFTP request the server stops answering; size is how large a.xml is written.
  struct Case {
    const char* silent;
    FtpWaits waits;
    std::size_t size;
  };
  const Case cases[] = {
      {"WRITE", {.reply = seconds(60), .stall = seconds(1), .command = seconds(60)}, 32u << 20},
      {"CLOSE", {.reply = seconds(1), .stall = seconds(60), .command = seconds(60)}, 1000},
      {"RENAME", {.reply = seconds(60), .stall = seconds(60), .command = seconds(1)}, 1000},
  };
  const LocalTime now = MakeLocalTime(2014, 3, 6, 6, 30, 7);
  test::FixedClock clock{now};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.silent);
    SftpServer server({.silent_requests = {c.silent}});
    std::ofstream(known_hosts_, std::ios::app) << server.KnownHostsLine() << "\n";
    test::ScopedTempDir export_dir;
    std::ofstream(export_dir.path() / "a.xml") << std::string(c.size, 'a');
    std::ofstream(export_dir.path() / "b.xml") << "b";
    // A fresh client per case carries that case's waits but the fixture's trust, so the key
    // appended above is accepted.
    FtpClient client(c.waits, client_.Trust());
    const auto start = std::chrono::steady_clock::now();

    const DeliveryResult result =
        DeliverFiles(client, {"a.xml", "b.xml"}, export_dir.path(),
                     {server.host(), server.user(), server.password(), "", true}, clock);

    // Thirty seconds is under any 60 s wait, so finishing in time proves the 1 s wait was the one
    // that ended the delivery.
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(30));
    EXPECT_TRUE(result.timed_out);
    // b.xml fails as well, although only one OPEN is logged below: after the timeout the next file
    // is not opened.
    EXPECT_THAT(result.failed_files, ElementsAre("a.xml", "b.xml"));
    EXPECT_THAT(result.error_lines.at(0),
                HasSubstr("Serwer nie odpowiedział w wyznaczonym czasie. Brak odpowiedzi serwera "
                          "SFTP przez 1 s."));
    // With an empty remote directory the .part file goes into the login directory.
    EXPECT_EQ(Describe(server.Operations(), "OPEN"), std::vector<std::string>{"OPEN /home/kvx/a.xml.part"});
  }
}

}  // namespace
}  // namespace kvx
