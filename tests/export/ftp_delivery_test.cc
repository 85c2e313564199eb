/*
 * Tests DeliverFiles, which sends a run's exported files to a location's FTP server through an
 * FtpClient and reports a DeliveryResult. For each file it connects, optionally changes directory,
 * uploads under the .part name, renames to the final name and removes the local copy. Failures are
 * retried over several attempts and reported as dated lines. Files that fail after connecting are
 * listed as failed and kept in the export directory, and a time-out sets every remaining file
 * aside. A fixed clock makes each line's timestamp predictable.
 */
#include "export/ftp_delivery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "common/error_log.h"
#include "support/test_files.h"
#include "support/fixed_clock.h"
#include "support/ftp_server.h"
#include "support/temp_dir.h"
#include "support/unrenamable_file.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::Gt;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using test::FtpCommand;
using test::FtpServer;
using test::FtpServerOptions;

// The fixed clock reports this time, so every expected log line can be written out in full.
const LocalTime kNow = MakeLocalTime(2014, 3, 6, 6, 30, 7);



/// An export directory with produced files, and what delivering them needs.
class FtpDeliveryTest : public ::testing::Test {
 protected:
  /// Writes the files with distinct contents (size bytes each, or a short text when 0).
  std::vector<std::string> Produce(const std::vector<std::string>& names, size_t size = 0) {
    // Each file starts as a small XML text naming it. When a size is given, the text is resized
    // and overwritten by a pattern offset by the name's length. The bytes are kept in contents_ to
    // compare with what arrives on the server.
    for (const auto& name : names) {
      std::string bytes = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?><KVX plik=\"" + name + "\"/>";
      if (size > 0) {
        bytes.resize(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + name.size());
      }
      std::ofstream(export_dir_.path() / name, std::ios::binary) << bytes;
      contents_[name] = bytes;
    }
    return names;
  }

  DeliveryResult Deliver(const std::vector<std::string>& files, const FtpServer& server,
                         const std::string& directory = "") {
    // Uses the server's credentials and the given remote directory. An empty directory means no
    // CWD is sent.
    return Deliver(files, {server.host(), server.user(), server.password(), directory, true});
  }
  // Every delivery goes through the fixture's single client and fixed clock.
  DeliveryResult Deliver(const std::vector<std::string>& files, const FtpSettings& settings) {
    return DeliverFiles(client_, files, export_dir_.path(), settings, clock_);
  }

  bool Local(const std::string& name) const { return fs::exists(export_dir_.path() / name); }
  std::string UploadLinePrefix(const std::string& name) const {
    // An error line with an empty message is the prefix that every upload error line for that file
    // starts with.
    return FtpUploadErrorLine(kNow, name, "");
  }

  test::ScopedTempDir export_dir_;
  std::map<std::string, std::string> contents_;
  test::FixedClock clock_{kNow};
  FtpClient client_;
};

// The attempt rules: a connection failure is logged at every attempt and never sets the file
// aside; a failure after connecting is logged, and sets the file aside, only at the second attempt;
// a first attempt's failure that the second attempt does not report is logged as retried, and is
// no delivery error by itself.
TEST_F(FtpDeliveryTest, AttemptsAreCountedAsTheRulesSay) {
  // Each value names one kind of line a file can produce, and lines_per_file lists them in the
  // order expected for each file.
  enum Line { kConnect, kUpload, kRetried };
  struct Case {
    const char* name;
    FtpServerOptions server;
    std::vector<Line> lines_per_file;
    bool delivery_error;
    bool failed;
    bool sent;
  };
  // When the login is always refused, each of three attempts logs its connect line, and the file
  // stays local without being listed as failed. When every upload is refused, one upload line
  // appears and the file is failed. A single first-attempt refusal leaves only the retried line
  // and no delivery error.
  const Case cases[] = {
      {"login always refused", {.refuse_login = true}, {kConnect, kConnect, kConnect}, true, false,
       false},
      {"upload always refused", {.refuse_every_upload = true}, {kUpload}, true, true, false},
      {"upload refused at the first attempt", {.refuse_upload_at = {1}}, {kRetried}, false, false,
       true},
      {"refused at the second attempt only",
       {.refuse_login_at = {1}, .refuse_upload_at = {1}}, {kConnect, kUpload}, true, true, true},
      {"upload refused at the first two attempts",
       {.refuse_upload_at = {1, 2}}, {kUpload}, true, true, true},
      // Attempt 1: STOR 1 refused; attempt 2: login refused; attempt 3: STOR 2 refused.
      {"upload refused at the first and third attempts",
       {.refuse_login_at = {2}, .refuse_upload_at = {1, 2}}, {kRetried, kConnect}, true, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtpServer server(c.server);
    // Refusals given by attempt number are counted by the server across files, so those cases
    // deliver one file to keep the numbers tied to it. The other cases deliver two files.
    const bool one_file_per_server = !c.server.refuse_upload_at.empty() || !c.server.refuse_login_at.empty();
    const auto files = one_file_per_server ? Produce({"KVX_SM_1.xml"})
                                           : Produce({"KVX_SM_1.xml", "KVX_SPRZ_1.xml"});

    const DeliveryResult result = Deliver(files, server);

    EXPECT_EQ(result.delivery_error, c.delivery_error);
    EXPECT_FALSE(result.timed_out) << "a refusal is no time-out";
    std::vector<std::string> expected_failed;
    std::vector<Matcher<const std::string&>> expected_lines;
    for (const auto& file : files) {
      // The client's message first, as the old lines had it; the file and the time at the end.
      const Matcher<const std::string&> connect_line =
          AllOf(StartsWith("Serwer odrzucił logowanie (sprawdź użytkownika i hasło). "),
                HasSubstr("530"), Not(HasSubstr("Nazwa pliku")),
                EndsWith(" (plik: \"" + file + "\", 2014.03.06 06:30:07)"));
      for (Line kind : c.lines_per_file) {
        const std::string retried = "2014.03.06 06:06:30:07 06:30:07 Ponowiono próbę wysłania pliku na FTP po błędzie. Nazwa "
                                    "pliku: \"" + file + "\", komunikat: Błąd podczas łączenia z FTP: ";
        expected_lines.push_back(kind == kConnect ? connect_line
                                 : kind == kUpload
                                     ? AllOf(StartsWith(UploadLinePrefix(file)), HasSubstr("550"))
                                     : AllOf(StartsWith(retried), HasSubstr("550")));
      }
      if (c.failed) expected_failed.push_back(file);
      // A sent file is gone from the export directory and present on the server, and an unsent one
      // the other way round.
      EXPECT_EQ(Local(file), !c.sent) << file;
      EXPECT_EQ(fs::exists(server.home() / file), c.sent) << file;
      if (c.sent) {
        EXPECT_EQ(test::ReadFileBytes(server.home() / file), contents_[file]);
      }
    }
    EXPECT_THAT(result.error_lines, ElementsAreArray(expected_lines));
    EXPECT_EQ(result.failed_files, expected_failed);
    // Local files are removed so that the next case starts from an empty export directory.
    for (const auto& file : files) fs::remove(export_dir_.path() / file);
  }
}

// After changing into the directory the names are relative to it, so the files land there also
// on a server whose login directory is not its root.
TEST_F(FtpDeliveryTest, UploadsUnderTheTemporaryNameIntoTheDirectoryThenRenames) {
  for (const bool below_root : {false, true}) {
    SCOPED_TRACE(below_root ? "login directory below the root" : "login directory is the root");
    FtpServer server({.login_below_root = below_root});
    fs::create_directory(server.home() / "in");
    const auto files = Produce({"KVX_SM_a.xml", "KVX_SPRZ_a.xml", "KVX_ZAK_a.xml"}, 100000);
    // The server reports each command's resolved path, so the expected paths are built from its
    // login directory, which differs between the two rounds.
    const std::string in = (fs::path(server.login_directory()) / "in").string();

    const DeliveryResult result = Deliver(files, server, "in");

    EXPECT_FALSE(result.delivery_error);
    EXPECT_THAT(result.error_lines, IsEmpty());
    EXPECT_THAT(result.failed_files, IsEmpty());
    std::vector<std::string> expected;
    for (const auto& file : files) {
      // Each file gets its own CWD, then STOR and RNFR of the .part name, then RNTO to the final
      // name. The argument stays relative, while the path shows where the file landed.
      expected.insert(expected.end(), {"CWD in " + in,
                                       "STOR " + file + ".part " + in + "/" + file + ".part",
                                       "RNFR " + file + ".part " + in + "/" + file + ".part",
                                       "RNTO " + file + " " + in + "/" + file});
      EXPECT_FALSE(Local(file));
      EXPECT_TRUE(test::ReadFileBytes(server.home() / "in" / file) == contents_[file]) << file;
      EXPECT_FALSE(fs::exists(server.home() / "in" / (file + ".part")));
    }
    std::vector<std::string> seen;
    for (const FtpCommand& command : server.Commands({"CWD", "STOR", "RNFR", "RNTO"}))
      seen.push_back(command.name + " " + command.argument + " " + command.path);
    // Equality with the whole list also proves the order, and that no other command of these four
    // kinds was sent.
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(FtpDeliveryTest, WithoutDirectoryNamesStayRelativeToTheLoginDirectory) {
  FtpServer server;
  const auto files = Produce({"KVX_DS_a.xml", "KVX_CE_a.xml"});

  const DeliveryResult result = Deliver(files, server);

  EXPECT_FALSE(result.delivery_error);
  std::vector<std::string> seen;
  for (const FtpCommand& command : server.Commands({"CWD", "STOR", "RNFR", "RNTO"}))
    seen.push_back(command.name + " " + command.argument);
  // With no directory, no CWD is sent at all, and the files go to the login directory under
  // relative names.
  EXPECT_THAT(seen, ElementsAre("STOR KVX_DS_a.xml.part", "RNFR KVX_DS_a.xml.part",
                                "RNTO KVX_DS_a.xml", "STOR KVX_CE_a.xml.part",
                                "RNFR KVX_CE_a.xml.part", "RNTO KVX_CE_a.xml"));
  for (const auto& file : files) {
    EXPECT_EQ(test::ReadFileBytes(server.home() / file), contents_[file]);
    EXPECT_FALSE(Local(file));
  }
}

// Failures after a successful login: one dated line, the file set aside, nothing under the final
// name on the server.
TEST_F(FtpDeliveryTest, FailuresAfterLoginSetTheFileAside) {
  struct Case {
    const char* name;
    FtpServerOptions server;
    std::string directory;
    size_t size;
    const char* message;
  };
  // A missing directory fails at CWD, and a refused rename fails after the upload. A 1 MiB (1 <<
  // 20 byte) upload is cut off by the dropped connection. Its message is empty, so for that case
  // only the check that text follows the prefix has any effect.
  const Case cases[] = {
      {"missing remote directory", {}, "brak", 0, "550"},
      {"rename refused", {.refuse_rename = true}, "", 0, "550 Rename refused by test server."},
      {"connection dropped mid-upload", {.drop_mid_upload = true}, "", 1 << 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtpServer server(c.server);
    const auto files = Produce({"KVX_SM_b.xml"}, c.size);

    const DeliveryResult result = Deliver(files, server, c.directory);

    EXPECT_TRUE(result.delivery_error);
    const std::string prefix = UploadLinePrefix("KVX_SM_b.xml");
    EXPECT_THAT(result.error_lines, ElementsAre(AllOf(StartsWith(prefix), HasSubstr(c.message),
                                                      SizeIs(Gt(prefix.size())))));
    EXPECT_THAT(result.failed_files, ElementsAre("KVX_SM_b.xml"));
    EXPECT_TRUE(Local("KVX_SM_b.xml"));
    EXPECT_EQ(test::ReadFileBytes(export_dir_.path() / "KVX_SM_b.xml"), contents_["KVX_SM_b.xml"]);
    EXPECT_FALSE(fs::exists(server.home() / "KVX_SM_b.xml"));
    // RNTO is sent three times when renames are refused, and never in the other cases.
    EXPECT_EQ(server.Commands({"RNTO"}).size(), c.server.refuse_rename ? 3u : 0u);
  }
}

// A failure outside the FTP client (here the local file that cannot be removed once renamed on
// the server) still ends every session with QUIT, the last one included.
TEST_F(FtpDeliveryTest, EverySessionEndsWithQuitAlsoWhenTheLocalStepFails) {
  FtpServer server;
  const auto files = Produce({"KVX_SM_d.xml"});
  // UnrenamableFile keeps the local file from being removed, so the step after the server-side
  // rename fails. Where the file system cannot do this, the test is skipped.
  const test::UnrenamableFile held(export_dir_.path() / "KVX_SM_d.xml");
  if (!held.held()) GTEST_SKIP() << "this file system cannot hold a file against removal";

  const DeliveryResult result = Deliver(files, server);

  EXPECT_TRUE(result.delivery_error);
  EXPECT_THAT(result.failed_files, ElementsAre("KVX_SM_d.xml"));
  EXPECT_EQ(test::ReadFileBytes(server.home() / "KVX_SM_d.xml"), contents_["KVX_SM_d.xml"]);
  EXPECT_FALSE(client_.Connected());
  std::vector<std::string> sessions;
  for (const FtpCommand& command : server.Commands({"USER", "QUIT"}))
    sessions.push_back(command.name);
  // There are three sessions, each opened by USER and closed by QUIT, including the last one,
  // whose failure happened outside the client.
  EXPECT_THAT(sessions, ElementsAre("USER", "QUIT", "USER", "QUIT", "USER", "QUIT"));
}

// A server that stops answering costs one wait, not one per attempt and file: the file it happened
// to and the ones after it are set aside at once, each with its line.
TEST_F(FtpDeliveryTest, AServerThatDoesNotAnswerInTimeSetsTheRestAside) {
  // The server delays the upload reply by 30 seconds against a 1-second reply wait, so the first
  // upload times out.
  FtpServer server({.delay_upload_reply_seconds = 30});
  FtpClient client({.reply = std::chrono::seconds(1), .stall = std::chrono::seconds(60)});
  const auto files = Produce({"KVX_SM_e.xml", "KVX_SPRZ_e.xml", "KVX_ZAK_e.xml"});

  const DeliveryResult result = DeliverFiles(client, files, export_dir_.path(),
                                             {server.host(), server.user(), server.password(), "", true},
                                             clock_);

  EXPECT_TRUE(result.timed_out);
  EXPECT_TRUE(result.delivery_error);
  // All three files are failed and kept local, though only the first was tried. The others get the
  // fixed set-aside message and no STOR.
  EXPECT_EQ(result.failed_files, files);
  const std::string set_aside =
      "Pliku nie wysłano: serwer FTP lokalizacji nie odpowiedział w czasie przy wcześniejszym pliku "
      "tego uruchomienia. Plik odłożono do wysłania przy następnym uruchomieniu.";
  EXPECT_THAT(result.error_lines,
              ElementsAre(AllOf(StartsWith(UploadLinePrefix("KVX_SM_e.xml") +
                                           "Serwer nie odpowiedział w wyznaczonym czasie. "),
                                HasSubstr("timeout")),
                          FtpUploadErrorLine(kNow, "KVX_SPRZ_e.xml", set_aside),
                          FtpUploadErrorLine(kNow, "KVX_ZAK_e.xml", set_aside)));
  EXPECT_THAT(server.Commands({"STOR"}), SizeIs(1));
  for (const auto& file : files) EXPECT_TRUE(Local(file)) << file;
}

TEST_F(FtpDeliveryTest, AnUnreachableHostGivesTheConnectionErrorAtEveryAttempt) {
  const auto files = Produce({"KVX_SM_c.xml"});

  // The port from ClosedPort refuses the connection.
  const DeliveryResult result =
      Deliver(files, {"127.0.0.1:" + std::to_string(test::ClosedPort()), "kvx", "tajne", "in", true});

  EXPECT_TRUE(result.delivery_error);
  // There is one connect line for each of the three attempts, ending with the file and the time.
  ASSERT_EQ(result.error_lines.size(), 3u);
  for (const auto& line : result.error_lines)
    EXPECT_THAT(line, AllOf(StartsWith("Nie można połączyć się z serwerem (serwer wyłączony, zły "
                                       "port lub zapora sieciowa). "),
                            Not(HasSubstr("Nazwa pliku")),
                            EndsWith(" (plik: \"KVX_SM_c.xml\", 2014.03.06 06:30:07)")));
  // Connection failures never set the file aside, so it stays local for the next run without being
  // listed as failed.
  EXPECT_THAT(result.failed_files, IsEmpty());
  EXPECT_TRUE(Local("KVX_SM_c.xml"));
}

TEST_F(FtpDeliveryTest, NamesThatCouldLeaveTheDirectoryAreRefusedWithoutConnecting) {
  FtpServer server;
  fs::create_directory(server.home() / "in");
  // A parent step, a backslash, CR/LF with a delete command, and an absolute path are each
  // refused. The check that no command reached the server comes once, after the loop.
  for (const std::string name : {"../KVX_SM.xml", "a\\b.xml", "a.xml\r\nDELE x", "/etc/x"}) {
    SCOPED_TRACE(name);
    const DeliveryResult result = Deliver({name}, server, "in");

    EXPECT_TRUE(result.delivery_error);
    // The refusal is logged as a connection error, and the name's control characters do not reach
    // the log line.
    EXPECT_THAT(result.error_lines,
                ElementsAre(AllOf(HasSubstr("komunikat: Błąd podczas łączenia z FTP: "
                                            "Niedozwolona nazwa pliku"),
                                  Not(HasSubstr("\r")), Not(HasSubstr("\n")))));
    EXPECT_THAT(result.failed_files, ElementsAre(name));
  }
  EXPECT_THAT(server.Commands(), IsEmpty());
}

}  // namespace
}  // namespace kvx
