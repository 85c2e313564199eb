/*
 * Exercises FtpClient against a local test FTP server, and against a raw listening socket for a
 * silent peer. ConnectFtp opens a session, and ChangeDir, Upload and Rename then act on it until
 * DisconnectFtp ends it. After a failure the session is closed, and session calls throw.
 * Connection problems come back in FtpConnectResult, while failures on an open session are thrown,
 * with FtpTimeout for an unanswered command. FtpWaits holds separate limits for connecting, for a
 * reply, for a stalled transfer and for short commands.
 */
#include "export/ftp_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "support/test_files.h"
#include "support/ftp_server.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using test::FtpServer;
using test::FtpServerOptions;


// Writes the bytes exactly, in binary mode so no newline is translated. An existing file is
// truncated.
void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}


// Connects with the remaining ConnectFtp arguments fixed to the values shown. The host may carry a
// scheme, a port or IPv6 brackets, and passive picks the data-connection mode.
FtpConnectResult Connect(FtpClient& client, const std::string& host, const std::string& user,
                         const std::string& password, bool passive = true) {
  return client.ConnectFtp(host, user, password, passive, false, "", 0, "", "");
}

TEST(FtpClientTest, LoginIsCheckedWhenConnecting) {
  FtpServer server;
  FtpClient client;

  // A refused login comes back as a result carrying the server's 530 reply, not as an exception,
  // and it leaves the client disconnected.
  const auto wrong = Connect(client, server.host(), server.user(), "zle-haslo");
  EXPECT_FALSE(wrong.connected);
  EXPECT_THAT(wrong.error, HasSubstr("530"));
  EXPECT_FALSE(client.Connected());

  const auto right = Connect(client, server.host(), server.user(), server.password());
  EXPECT_TRUE(right.connected) << right.error;
  EXPECT_THAT(right.error, IsEmpty());
  EXPECT_TRUE(client.Connected());

  client.DisconnectFtp();
  EXPECT_FALSE(client.Connected());
  // After DisconnectFtp, a session command throws instead of reconnecting.
  EXPECT_THROW(client.ChangeDir("in"), std::runtime_error);
}

TEST(FtpClientTest, ConnectionFailuresAreReportedNotThrown) {
  const std::string closed = "127.0.0.1:" + std::to_string(test::ClosedPort());
  struct Case {
    std::string host;
    bool bad_address;
  };
  // Closed ports on IPv4 and IPv6 must give a non-empty error other than the bad-address one. The
  // other entries are malformed addresses: empty, a missing port, a port above 65535, trailing
  // characters, a path or user part, a space, or unbalanced brackets. Each must report the exact
  // address message.
  const Case cases[] = {
      {closed, false},       {"[::1]:" + std::to_string(test::ClosedPort()), false},
      {"", true},            {"127.0.0.1:", true},
      {"127.0.0.1:70000", true}, {"127.0.0.1:21x", true},
      {"host/dir", true},    {"user@host", true},
      {"ho st", true},       {"[::1", true},
      {"[::1]x", true},
  };
  FtpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto result = Connect(client, c.host, "kvx", "tajne");
    EXPECT_FALSE(result.connected);
    EXPECT_FALSE(client.Connected());
    // A refused connection ends at once, so it must not be reported as a time-out.
    EXPECT_FALSE(result.timed_out) << "a refusal is no time-out";
    if (c.bad_address) {
      EXPECT_EQ(result.error, "Nieprawidłowy adres serwera FTP: \"" + c.host + "\"");
    } else {
      EXPECT_THAT(result.error, AllOf(Not(IsEmpty()), Not(HasSubstr("Nieprawidłowy adres"))));
    }
  }
}

// A server that takes the connection and never speaks (no greeting, no TLS or SSH handshake) is
// given up after the connection time-out, on every transport, as a time-out.
TEST(FtpClientTest, ASilentServerIsGivenUpAfterTheConnectionTimeOut) {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // the kernel takes connections that nobody accepts
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  test::ScopedTempDir dane;
  // The client gets an empty known_hosts file in a temporary directory for the SFTP case.
  WriteAll(dane.path() / "known_hosts", "");
  FtpClient client({.connect = std::chrono::seconds(1)}, {.known_hosts = dane.path() / "known_hosts"});
  for (const std::string scheme : {"", "ftps://", "ftps-implicit://", "sftp://"}) {
    SCOPED_TRACE(scheme);
    const auto start = std::chrono::steady_clock::now();
    const auto result = Connect(client, scheme + "127.0.0.1:" + port, "kvx", "tajne");
    // With a one-second connection limit, 20 seconds is a loose upper bound that still fails if
    // that limit is ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(result.connected);
    EXPECT_TRUE(result.timed_out) << result.error;
    EXPECT_THAT(result.error, StartsWith("Serwer nie odpowiedział w wyznaczonym czasie. "));
  }
  ::close(listener);
}

TEST(FtpClientTest, UploadsAndRenamesInPassiveAndActiveMode) {
  struct Case {
    bool passive;
    std::vector<std::string> data_commands;
  };
  for (const Case& c : {Case{true, {"EPSV", "PASV"}}, Case{false, {"EPRT", "PORT"}}}) {
    SCOPED_TRACE(c.passive ? "passive" : "active");
    test::ScopedTempDir local;
    FtpServer server;
    // The pattern i*7 + i/256 varies along the 200000 bytes, so a dropped, repeated or reordered
    // block changes the result. For example, byte 256 is (1792 + 1) mod 256 = 1.
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    WriteAll(local.path() / "plik.xml", bytes);
    // The old file on the server must be replaced by the rename.
    WriteAll(server.home() / "plik.xml", "stara zawartość");

    FtpClient client;
    const auto connection =
        Connect(client, server.host(), server.user(), server.password(), c.passive);
    EXPECT_TRUE(connection.connected) << connection.error;
    if (!connection.connected) continue;
    client.Upload(local.path() / "plik.xml", "plik.xml.part");
    client.Rename("plik.xml.part", "plik.xml");
    client.DisconnectFtp();

    EXPECT_EQ(test::ReadFileBytes(server.home() / "plik.xml"), bytes);
    EXPECT_FALSE(std::filesystem::exists(server.home() / "plik.xml.part"));
    // Either the extended or the classic command of the chosen mode is accepted, and the other
    // mode's commands must never be sent.
    EXPECT_THAT(server.Commands(c.data_commands), Not(IsEmpty()));
    const auto other = c.passive ? std::vector<std::string>{"EPRT", "PORT"}
                                 : std::vector<std::string>{"EPSV", "PASV"};
    EXPECT_THAT(server.Commands(other), IsEmpty());
    // The first TYPE command asks for binary (I) transfer, so the bytes arrive unchanged.
    EXPECT_THAT(server.Commands({"TYPE"}).at(0).argument, "I");
    // The session ends politely, not by a dropped connection.
    EXPECT_EQ(server.Commands().back().name, "QUIT");
  }
}

TEST(FtpClientTest, NamesWithControlCharactersNeverReachTheServer) {
  test::ScopedTempDir local;
  WriteAll(local.path() / "a.xml", "x");
  FtpServer server;
  WriteAll(server.home() / "ofiara", "x");
  FtpClient client;
  ASSERT_TRUE(Connect(client, server.host(), server.user(), server.password()).connected);

  // Each name holds CR/LF followed by a delete command. The client must refuse it before sending
  // anything, so the server logs none of these commands and the file "ofiara" survives.
  EXPECT_THROW(client.ChangeDir("in\r\nDELE ofiara"), std::runtime_error);
  EXPECT_THROW(client.Upload(local.path() / "a.xml", "a\r\nDELE ofiara"), std::runtime_error);
  EXPECT_THROW(client.Rename("a\nDELE ofiara", "b"), std::runtime_error);
  // A user name with CR/LF is reported as a failed connect, not thrown.
  EXPECT_FALSE(Connect(client, server.host(), "kvx\r\nDELE ofiara", "x").connected);

  EXPECT_TRUE(std::filesystem::exists(server.home() / "ofiara"));
  EXPECT_THAT(server.Commands({"DELE", "CWD", "STOR", "RNFR"}), IsEmpty());
}

TEST(FtpClientTest, FailuresCarryTheServersReplyAndEndTheSession) {
  test::ScopedTempDir local;
  WriteAll(local.path() / "a.xml", "x");
  FtpServer server({.refuse_every_upload = true});
  FtpClient client;

  ASSERT_TRUE(Connect(client, server.host(), server.user(), server.password()).connected);
  try {
    // The missing directory puts the server's 550 reply into the message, and the failure closes
    // the session.
    client.ChangeDir("brak");
    ADD_FAILURE() << "ChangeDir into a missing directory succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("550"));
  }
  EXPECT_FALSE(client.Connected());

  ASSERT_TRUE(Connect(client, server.host(), server.user(), server.password()).connected);
  try {
    client.Upload(local.path() / "a.xml", "a.xml");
    ADD_FAILURE() << "a refused upload succeeded";
  } catch (const std::runtime_error& e) {
    // The server's own refusal text is carried whole in the exception.
    EXPECT_THAT(e.what(), HasSubstr("550 Upload refused by test server."));
  }
  EXPECT_FALSE(client.Connected());
}

// A session the server closed must not be silently replaced: the new one would start again in the
// login directory, and a relative name would land outside the directory chosen by ChangeDir.
TEST(FtpClientTest, ALostSessionIsNotSilentlyRenewed) {
  test::ScopedTempDir local;
  WriteAll(local.path() / "a.xml", "x");
  // The server drops an idle session after 0.2 seconds. WaitFor returns once it has done so, so
  // the next upload meets a closed connection.
  FtpServer server({.idle_timeout_seconds = 0.2});
  std::filesystem::create_directory(server.home() / "in");
  FtpClient client;
  ASSERT_TRUE(Connect(client, server.host(), server.user(), server.password()).connected);
  client.ChangeDir("in");

  ASSERT_TRUE(server.WaitFor("TIMEOUT"));
  EXPECT_THROW(client.Upload(local.path() / "a.xml", "a.xml"), std::runtime_error);
  EXPECT_FALSE(client.Connected());
}

// What the scheduled runs get: long enough for a slow confirmation, short enough that a dead
// server cannot hold a run for good.
TEST(FtpClientTest, ProductionWaitsAreLongButFinite) {
  // A default-constructed client carries the production waits, and only their ranges are checked.
  const FtpWaits waits = FtpClient().Waits();
  EXPECT_GE(waits.reply, std::chrono::minutes(10));
  EXPECT_GE(waits.stall, std::chrono::minutes(3));
  EXPECT_LE(waits.stall, std::chrono::minutes(10));
  EXPECT_GE(waits.command, std::chrono::minutes(1));
  EXPECT_LE(waits.command, std::chrono::minutes(2));
}

// The server has the whole file before it confirms the upload, so giving up on the confirmation
// too soon counts a delivered file as failed.
TEST(FtpClientTest, WaitsForAnUploadsConfirmationAsLongAsConfigured) {
  using std::chrono::seconds;
  test::ScopedTempDir local;
  const std::string bytes(300000, 'k');
  WriteAll(local.path() / "a.xml", bytes);
  // The server holds the upload's reply for 4 seconds after taking all 300000 bytes. A 2-second
  // reply wait gives up first and ends the session. A 60-second one waits it out even though the
  // stall limit is 1 second.
  FtpServer server({.delay_upload_reply_seconds = 4});
  struct Case {
    const char* name;
    FtpWaits waits;
    bool confirmed;
  };
  const Case cases[] = {
      {"reply wait shorter than the delay", {.reply = seconds(2), .stall = seconds(60)}, false},
      // The stall limit must not cut the wait for a reply short.
      {"reply wait longer than the delay", {.reply = seconds(60), .stall = seconds(1)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtpClient client(c.waits);
    const auto connection = Connect(client, server.host(), server.user(), server.password());
    EXPECT_TRUE(connection.connected) << connection.error;
    if (!connection.connected) continue;
    try {
      client.Upload(local.path() / "a.xml", "a.xml");
      EXPECT_TRUE(c.confirmed) << "the upload counted as done although the reply wait ended first";
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.confirmed) << e.what();
      EXPECT_THAT(e.what(), HasSubstr("timeout"));
    }
    EXPECT_EQ(client.Connected(), c.confirmed);
    // In both cases the file is complete on the server, so an unconfirmed upload may still be a
    // delivered one.
    EXPECT_TRUE(test::ReadFileBytes(server.home() / "a.xml") == bytes);
  }
}

// A command that moves no data is answered at once by a working server: a server that leaves one
// unanswered costs the short wait, never the long one kept for an upload's confirmation.
TEST(FtpClientTest, CommandsWithoutDataHaveAShortWaitOfTheirOwn) {
  using std::chrono::seconds;
  test::ScopedTempDir local;
  WriteAll(local.path() / "a.xml", "x");
  // The short command wait is 1 second, against 40 seconds for replies and stalls. Finishing under
  // 20 seconds shows that each silent command cost only the short wait.
  const FtpWaits waits{.reply = seconds(40), .stall = seconds(40), .command = seconds(1)};
  for (const std::string command : {"CWD", "RNFR", "RNTO", "QUIT"}) {
    SCOPED_TRACE(command);
    // A fresh server per round ignores only the named command, so exactly one command goes
    // unanswered.
    FtpServer server({.silent_commands = {command}});
    std::filesystem::create_directory(server.home() / "in");
    WriteAll(server.home() / "in" / "b.xml.part", "b");
    FtpClient client(waits);
    ASSERT_TRUE(Connect(client, server.host(), server.user(), server.password()).connected);
    const auto start = std::chrono::steady_clock::now();
    try {
      client.ChangeDir("in");
      client.Rename("b.xml.part", "b.xml");
      // Last, so that the QUIT follows a request with the long reply wait.
      client.Upload(local.path() / "a.xml", "a.xml");
      // A silent CWD, RNFR or RNTO must end in FtpTimeout. A silent QUIT only matters in
      // DisconnectFtp, which then returns after the short wait without throwing.
      EXPECT_EQ(command, "QUIT") << "an unanswered command counted as done";
    } catch (const FtpTimeout& e) {
      EXPECT_NE(command, "QUIT") << e.what();
    }
    client.DisconnectFtp();
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(20));
    // Each silent command is sent exactly once, with no retry.
    EXPECT_EQ(server.Commands({command}).size(), 1u);
  }
}

// A server that stops taking the data must not hold the client, and a scheduled run, for good.
TEST(FtpClientTest, AbandonsAStalledUpload) {
  test::ScopedTempDir local;
  // 32 << 20 is 33554432 bytes (32 MiB), far more than socket buffers usually hold. The write
  // therefore blocks once the server stops reading, and the 1-second stall limit is what ends it.
  WriteAll(local.path() / "a.xml", std::string(32 << 20, 'k'));
  FtpServer server({.stall_upload = true});
  FtpClient client({.reply = std::chrono::seconds(60), .stall = std::chrono::seconds(1)});
  ASSERT_TRUE(Connect(client, server.host(), server.user(), server.password()).connected);

  try {
    client.Upload(local.path() / "a.xml", "a.xml");
    ADD_FAILURE() << "a stalled upload succeeded";
  } catch (const std::runtime_error& e) {
    // The message says the transfer was too slow, and the client is left disconnected.
    EXPECT_THAT(e.what(), HasSubstr("too slow"));
  }
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace kvx
