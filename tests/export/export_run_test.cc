/*
 * Runs exports of ERP data for configured points of sale against a simulated TDS server, optional
 * test FTP servers and a fixed clock, all within a temporary directory. ExportTest builds one
 * shared chain: a config store and location table, an ERP connection, an FTP client and an
 * ExportContext that ties them together. Each test registers simulated databases or failing
 * procedures on the server, adds locations, then calls ExportForLocation or RunExport. Afterwards
 * it inspects the files in the default directory and ERROR, the procedures and statements the
 * server recorded, the FTP commands, and the error log read back from Windows-1250. State kept in
 * a context, such as leftovers already tried or a server that timed out, lasts only as long as
 * that context.
 */
#include "export/export_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "common/app_exception.h"
#include "common/code_page.h"
#include "config/config_store.h"
#include "export/export_file.h"
#include "export/payback_price_rules.h"
#include "support/test_files.h"
#include "support/erp_simulation.h"
#include "support/fixed_clock.h"
#include "support/ftp_server.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using test::TdsReply;
using test::TdsRequest;


using test::FilesIn;

const LocalTime kServerTimeOfPrices = MakeLocalTime(2026, 3, 10, 6, 0, 0);

// Strips any qualifier before the last dot, so "dbo.IE_KVX_CENY" gives "IE_KVX_CENY", "a.b.C"
// gives "C", and a name without a dot is returned whole.
std::string ProcedureName(const TdsRequest& request) {
  std::string name = request.procedure;
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

TdsReply ProcedureError(const std::string& text) {
  TdsReply reply;
  reply.errors.push_back({50000, 1, 16, text, ""});
  return reply;
}

// Members are built in declaration order. dir_ must come before every member that uses its path,
// and context_ must come last because it holds references to erp_, table_, ftp_, paths_ and
// clock_.
class ExportTest : public ::testing::Test {
 protected:
  ExportLocation AddLocation(const std::string& id_ps, const std::string& database,
                             const std::string& katalog = "") {
    ExportLocation location;
    location.SERWER = server_.DataSource();
    location.BAZA = database;
    location.ID_PS = id_ps;
    location.NAZWA_PS = "Sklep " + id_ps;
    location.LOKALIZACJA_PS = "Łódź, ul. Piotrkowska 1";
    location.LISTA_REJESTROW = "FS;PA";
    location.LISTA_MAGAZYNOW = "MAG1";
    location.ID_PS_PAYBACK = "PB" + id_ps;
    location.KATALOG_DOCELOWY = katalog;
    location.ID = store_.InsertLocation(location);
    return location;
  }

  static void DeliverTo(ExportLocation& location, const test::FtpServer& ftp) {
    location.FTP_CZY_WYSYLAC = true;
    location.FTP_HOST = ftp.host();
    location.FTP_UZYTKOWNIK = ftp.user();
    location.FTP_HASLO = ftp.password();
  }

  // Keeps procedure calls in the order the server received them and drops plain statements, such
  // as the payback backlog queries.
  std::vector<std::string> ProceduresCalled() {
    std::vector<std::string> names;
    for (const auto& request : server_.Requests()) {
      if (request.kind == TdsRequest::Kind::kProcedure) names.push_back(ProcedureName(request));
    }
    return names;
  }

  // The directory used when a location's KATALOG_DOCELOWY is empty.
  std::filesystem::path DefaultDir() const { return dir_.path() / "_PLIKI_EKSPORTU"; }

  test::ScopedTempDir dir_;
  test::TdsServer server_;
  AppPaths paths_{dir_.path()};
  test::FixedClock clock_{MakeLocalTime(2026, 3, 10, 6, 30, 7)};
  ConfigStore store_{dir_.path() / "dane.sqlite"};
  LocationTable table_{store_};
  ErpConnection erp_{paths_};
  FtpClient ftp_;
  ExportContext context_{erp_, table_, ftp_, paths_, clock_, {}};
};

TEST_F(ExportTest, MakesTheSelectedKindsInOrderAsWindows1250Files) {
  test::SimulatedErp erp(server_, {.database = "ERP1", .products = 400});
  const ExportLocation location = AddLocation("0012", "ERP1");
  table_.Open();
  ExportKinds all{ExportSelection::Default()};

  // Day 9 March at 14:00 is the export day. It becomes the day part of each file name and stock
  // parameter 0; the moment part comes from clock_.
  EXPECT_TRUE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9, 14, 0), all));

  // The order in which procedures run, which differs from the sorted file listing below.
  EXPECT_EQ(ProceduresCalled(),
            (std::vector<std::string>{"IE_KVX_STANY_MAGAZYNOWE", "IE_KVX_SPRZEDAZ", "IE_KVX_ZAKUPY",
                                      "IE_KVX_DOK_SPRZEDAZY", "IE_KVX_PAYBACK", "IE_KVX_CENY"}));
  // FilesIn lists names sorted, so KVX_CE comes first although prices run last. Every name ends
  // with the clock's moment, 20260310063007.
  EXPECT_EQ(FilesIn(DefaultDir()),
            (std::vector<std::string>{
                "KVX_CE_0012_20260309_20260310063007.xml", "KVX_DS_0012_20260309_20260310063007.xml",
                "KVX_PAYBACK_0012_20260309_20260310063007.xml",
                "KVX_SM_0012_20260309_20260310063007.xml", "KVX_SPRZ_0012_20260309_20260310063007.xml",
                "KVX_ZAK_0012_20260309_20260310063007.xml"}));
  // The ERROR directory exists after a fully successful export too.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "ERROR"));

  // The document spans many 2033-character rows; the file holds it whole, in Windows-1250.
  const auto sales = server_.CallsOf("IE_KVX_SPRZEDAZ").at(0);
  // Rebuilds, from the recorded call's parameters, the document the simulation sent for 400
  // products, so the file can be compared byte for byte.
  const std::string document = test::SimulatedExportDocument(sales, 400);
  ASSERT_GT(document.size(), 20000u);
  EXPECT_EQ(test::ReadFileBytes(DefaultDir() / "KVX_SPRZ_0012_20260309_20260310063007.xml"),
            std::string(kXmlDeclaration) + Utf8ToCp1250(document));

  const auto stock = server_.CallsOf("IE_KVX_STANY_MAGAZYNOWE").at(0).params;
  ASSERT_EQ(stock.size(), 5u);
  EXPECT_EQ(std::get<LocalTime>(stock[0].value), MakeLocalTime(2026, 3, 9, 14, 0));
  EXPECT_EQ(std::get<std::string>(stock[1].value), "MAG1");
  EXPECT_EQ(std::get<std::string>(stock[4].value), "Łódź, ul. Piotrkowska 1");
  const auto payback = server_.CallsOf("IE_KVX_PAYBACK").at(0).params;
  ASSERT_EQ(payback.size(), 8u);
  EXPECT_EQ(std::get<std::string>(payback[4].value), "PB0012");
  EXPECT_EQ(std::get<bool>(payback[7].value), false);
  // 300 ms after each file, and once more after the price step.
  EXPECT_EQ(clock_.pauses, std::vector<std::chrono::milliseconds>(7, std::chrono::milliseconds(300)));
}

// Three locations in order. The first delivers by FTP, the second's sales procedure fails, and the
// third must never be reached.
TEST_F(ExportTest, FailingSalesOfTheSecondLocationEndsTheDay) {
  server_.AddDatabase("ERP2").OnProcedure("IE_KVX_SPRZEDAZ", [](const TdsRequest&) {
    return ProcedureError("IE_KVX_SPRZEDAZ^błędne parametry^0");
  });
  test::SimulatedErp erp1(server_, {.database = "ERP1"});
  test::SimulatedErp erp2(server_, {.database = "ERP2"});
  test::FtpServer ftp;
  ExportLocation first = AddLocation("0001", "ERP1", (dir_.path() / "l1").string());
  DeliverTo(first, ftp);
  store_.UpdateLocation(first);
  ExportLocation second = AddLocation("0002", "ERP2", (dir_.path() / "l2").string());
  second.FTP_CZY_WYSYLAC = true;
  second.FTP_HOST = ftp.host();
  store_.UpdateLocation(second);
  AddLocation("0003", "ERP1", (dir_.path() / "l3").string());

  ExportSelection selection;
  // Chained assignment selects both stock and sales.
  selection.STAN_MAG = selection.SPRZEDAZ = true;
  try {
    RunExport(context_, selection, MakeLocalTime(2026, 3, 9));
    FAIL() << "the sales error was swallowed";
  } catch (const std::exception& e) {
    EXPECT_EQ(ShortProcedureMessage(e.what()), "błędne parametry^0");
  }
  // The first location was delivered; the second kept its stock file and made no connection.
  EXPECT_EQ(FilesIn(dir_.path() / "l1"), std::vector<std::string>{});
  // The first location's stock and sales files reached the FTP home, and its directory l1 is left
  // empty.
  EXPECT_EQ(FilesIn(ftp.home()).size(), 2u);
  EXPECT_EQ(FilesIn(dir_.path() / "l2"),
            std::vector<std::string>{"KVX_SM_0002_20260309_20260310063007.xml"});
  // The run stopped at the second location, so the third's directory was never created.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "l3"));
  EXPECT_EQ(ftp.Commands({"USER"}).size(), 2u);  // one session per file of the first location
  // A failing run still leaves the location table closed.
  EXPECT_FALSE(table_.IsOpen());
}

// The purchases document is cut off after its third row, so the export throws. Stock, which runs
// before it, keeps its file; purchases leaves no file; and the sales-document kind, which follows,
// never runs.
TEST_F(ExportTest, BrokenDocumentLeavesNoFile) {
  server_.AddDatabase("ERP1").OnProcedure("IE_KVX_ZAKUPY", [](const TdsRequest& call) {
    TdsReply reply;
    reply.results.push_back(test::ForXmlResult(test::SimulatedExportDocument(call, 500)));
    reply.drop_after_rows = 3;
    return reply;
  });
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  const ExportLocation location = AddLocation("0012", "ERP1");
  ExportKinds kinds;
  kinds.STAN_MAG = kinds.ZAKUP = kinds.DOK_SPRZED = true;
  EXPECT_ANY_THROW(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
  EXPECT_EQ(FilesIn(DefaultDir()),
            std::vector<std::string>{"KVX_SM_0012_20260309_20260310063007.xml"});
}

// A reply with no result set still produces a file, holding only the XML declaration.
TEST_F(ExportTest, ProcedureWithoutResultGivesTheDeclarationAlone) {
  server_.AddDatabase("ERP1").OnProcedure("IE_KVX_CENY",
                                          [](const TdsRequest&) { return TdsReply{}; });
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  const ExportLocation location = AddLocation("0012", "ERP1");
  table_.Open();
  ExportKinds kinds;
  kinds.CENY_C = true;
  ASSERT_TRUE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 10), kinds));
  EXPECT_EQ(test::ReadFileBytes(DefaultDir() / "KVX_CE_0012_20260310_20260310063007.xml"),
            std::string(kXmlDeclaration));
}

TEST_F(ExportTest, UnsafeNamesAndDirectoriesAreRefusedBeforeAnythingIsWritten) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  ExportKinds kinds;
  kinds.STAN_MAG = true;
  // Each name is copied into its own std::string, so the concatenation in the expected message
  // works on a string.
  for (const std::string id_ps : {"../x", "a/b", "a\\b", "..", "x\ny"}) {
    ExportLocation location = AddLocation(id_ps, "ERP1");
    try {
      ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds);
      ADD_FAILURE() << id_ps << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Niedozwolony identyfikator punktu sprzedaży w nazwie pliku: \"" + id_ps + "\"");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(DefaultDir()));
  EXPECT_TRUE(ProceduresCalled().empty());

  std::ofstream(dir_.path() / "plik") << "not a directory";
  const ExportLocation blocked = AddLocation("0012", "ERP1", (dir_.path() / "plik" / "sub").string());
  try {
    ExportForLocation(context_, blocked, MakeLocalTime(2026, 3, 9), kinds);
    FAIL() << "directory under a file accepted";
  } catch (const EWyjatek& e) {
    EXPECT_EQ(std::string(e.what()),
              "Błąd podczas tworzenia katalogu: " + (dir_.path() / "plik" / "sub").string() + "/");
  }
}

// With every upload refused the call returns false. Both files move from the default directory to
// ERROR, and exactly two log lines are written, one per file.
TEST_F(ExportTest, RefusedUploadsAreLoggedAndMovedToError) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  test::FtpServer ftp({.refuse_every_upload = true});
  ExportLocation location = AddLocation("0012", "ERP1");
  DeliverTo(location, ftp);
  ExportKinds kinds;
  kinds.STAN_MAG = kinds.SPRZEDAZ = true;

  EXPECT_FALSE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
  EXPECT_EQ(FilesIn(DefaultDir()), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(dir_.path() / "ERROR"),
            (std::vector<std::string>{"KVX_SM_0012_20260309_20260310063007.xml",
                                      "KVX_SPRZ_0012_20260309_20260310063007.xml"}));
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(paths_.ErrorLog()));
  EXPECT_NE(log.find("Nazwa pliku: \"KVX_SM_0012_20260309_20260310063007.xml\", komunikat: "
                     "Błąd podczas łączenia z FTP: "),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// A file sent at its second attempt is delivered: the call succeeds, and the log still says why
// it was tried again.
TEST_F(ExportTest, AnUploadRetriedWithSuccessIsDeliveredAndLogged) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  // The server refuses a single upload, the one selected by refuse_upload_at. The retry succeeds,
  // so nothing lands in ERROR.
  test::FtpServer ftp({.refuse_upload_at = {1}});
  ExportLocation location = AddLocation("0012", "ERP1");
  DeliverTo(location, ftp);
  ExportKinds kinds;
  kinds.STAN_MAG = true;

  EXPECT_TRUE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
  EXPECT_EQ(FilesIn(ftp.home()), std::vector<std::string>{"KVX_SM_0012_20260309_20260310063007.xml"});
  EXPECT_EQ(FilesIn(dir_.path() / "ERROR"), std::vector<std::string>{});
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(paths_.ErrorLog()));
  // A log line ends with CRLF. The optional ")" allows the server's reply to be quoted inside
  // parentheses.
  EXPECT_THAT(log, ::testing::MatchesRegex(
                       "[^\n]* Ponowiono próbę wysłania pliku na FTP po błędzie. Nazwa pliku: "
                       "\"KVX_SM_0012_20260309_20260310063007.xml\", komunikat: [^\n]*550 Upload "
                       "refused by test server.[)]?\r\n"));
}

// Files an earlier run left undelivered go first, oldest first, each once per run; one that fails
// again goes back to ERROR, and a repaired server gets them all in the next run.
TEST_F(ExportTest, LeftoverFilesAreDeliveredFirstOncePerRun) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  test::FtpServer refusing({.refuse_every_upload = true});
  test::FtpServer repaired;
  ExportLocation location = AddLocation("0012", "ERP1");
  DeliverTo(location, refusing);
  const std::filesystem::path error_dir = dir_.path() / "ERROR";
  std::filesystem::create_directories(error_dir);
  std::filesystem::create_directories(DefaultDir());
  for (const auto& left : {error_dir / "KVX_SPRZ_0012_20260301_20260302063007.xml",
                           error_dir / "KVX_SM_0013_20260301_20260301063007.xml",
                           error_dir / "notatka.txt",
                           DefaultDir() / "KVX_ZAK_0012_20260228_20260301063007.xml"})
    std::ofstream(left) << left.filename().string();
  ExportKinds kinds;
  kinds.STAN_MAG = true;
  // Collects the names in STOR commands, merging consecutive repeats, so a retried upload counts
  // once. Uploads go to a ".part" name.
  const auto stored = [](const test::FtpServer& ftp) {
    std::vector<std::string> names;
    for (const auto& command : ftp.Commands({"STOR"}))
      if (names.empty() || names.back() != command.argument) names.push_back(command.argument);
    return names;
  };

  EXPECT_FALSE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 8), kinds));
  // The second call shares context_, so the leftovers already tried in the first call are not sent
  // again. Only the new file for 9 March is added.
  EXPECT_FALSE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
  EXPECT_EQ(stored(refusing),
            (std::vector<std::string>{"KVX_ZAK_0012_20260228_20260301063007.xml.part",
                                      "KVX_SPRZ_0012_20260301_20260302063007.xml.part",
                                      "KVX_SM_0012_20260308_20260310063007.xml.part",
                                      "KVX_SM_0012_20260309_20260310063007.xml.part"}));
  EXPECT_EQ(FilesIn(DefaultDir()), std::vector<std::string>{});
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(paths_.ErrorLog()));
  EXPECT_THAT(log, ::testing::HasSubstr("Nazwa pliku: \"KVX_SPRZ_0012_20260301_20260302063007.xml\""));

  // A new context starts a new run, so the leftovers and both earlier stock files are offered
  // again, followed by the one for 10 March.
  ExportContext next_run{erp_, table_, ftp_, paths_, clock_, {}};
  DeliverTo(location, repaired);
  EXPECT_TRUE(ExportForLocation(next_run, location, MakeLocalTime(2026, 3, 10), kinds));
  EXPECT_EQ(stored(repaired),
            (std::vector<std::string>{"KVX_ZAK_0012_20260228_20260301063007.xml.part",
                                      "KVX_SPRZ_0012_20260301_20260302063007.xml.part",
                                      "KVX_SM_0012_20260308_20260310063007.xml.part",
                                      "KVX_SM_0012_20260309_20260310063007.xml.part",
                                      "KVX_SM_0012_20260310_20260310063007.xml.part"}));
  EXPECT_EQ(FilesIn(repaired.home()).size(), 5u);
  // Only the other location's file and the unrelated note remain in ERROR.
  EXPECT_EQ(FilesIn(error_dir), (std::vector<std::string>{
                                    "KVX_SM_0013_20260301_20260301063007.xml", "notatka.txt"}));
}

// A run that was killed while writing leaves its temporary file; the next export of the location
// removes the program's own ones, with one log entry, and nothing else.
TEST_F(ExportTest, TemporaryFilesOfAnEndedRunAreRemoved) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  const ExportLocation location = AddLocation("0012", "ERP1");
  std::filesystem::create_directories(DefaultDir());
  for (const char* name : {"KVX_SPRZ_0012_0123456789abcdef.tmp", "KVX_PAYBACK_0012_00000000000000ff.tmp",
                           "KVX_SPRZ_0013_0123456789abcdef.tmp", "cudzy.tmp"})
    std::ofstream(DefaultDir() / name) << "<?xml";
  ExportKinds kinds;
  kinds.STAN_MAG = true;

  EXPECT_TRUE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
  EXPECT_TRUE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 8), kinds));

  EXPECT_EQ(FilesIn(DefaultDir()), (std::vector<std::string>{
                                       "KVX_SM_0012_20260308_20260310063007.xml",
                                       "KVX_SM_0012_20260309_20260310063007.xml",
                                       "KVX_SPRZ_0013_0123456789abcdef.tmp", "cudzy.tmp"}));
  EXPECT_EQ(Cp1250ToUtf8(test::ReadFileBytes(paths_.ErrorLog())),
            "2026.03.10 06:30:07 Usunięto pliki tymczasowe eksportu pozostawione przez przerwane "
            "uruchomienie programu (2) z katalogu \"" + DefaultDir().string() + "/\": "
            "KVX_PAYBACK_0012_00000000000000ff.tmp, KVX_SPRZ_0012_0123456789abcdef.tmp\r\n");
}

// After a time-out on the location's server the rest of the run sets the location's files aside
// without connecting again; they wait in ERROR for the next run.
TEST_F(ExportTest, AfterATimeOutTheRunSetsTheLocationsFilesAside) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  // The server waits 30 seconds before answering an upload, while the client below waits only 1
  // second for a reply.
  test::FtpServer frozen({.delay_upload_reply_seconds = 30});
  ExportLocation location = AddLocation("0012", "ERP1");
  DeliverTo(location, frozen);
  FtpClient impatient({.reply = std::chrono::seconds(1), .stall = std::chrono::seconds(60)});
  ExportContext run{erp_, table_, impatient, paths_, clock_, {}};
  ExportKinds kinds;
  kinds.STAN_MAG = kinds.SPRZEDAZ = true;

  EXPECT_FALSE(ExportForLocation(run, location, MakeLocalTime(2026, 3, 8), kinds));
  // Both calls share the context `run`. After the first time-out, no call in that run connects to
  // the server again (one USER in total).
  EXPECT_FALSE(ExportForLocation(run, location, MakeLocalTime(2026, 3, 9), kinds));

  EXPECT_EQ(frozen.Commands({"USER"}).size(), 1u);
  EXPECT_EQ(FilesIn(DefaultDir()), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(dir_.path() / "ERROR"),
            (std::vector<std::string>{"KVX_SM_0012_20260308_20260310063007.xml",
                                      "KVX_SM_0012_20260309_20260310063007.xml",
                                      "KVX_SPRZ_0012_20260308_20260310063007.xml",
                                      "KVX_SPRZ_0012_20260309_20260310063007.xml"}));
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(paths_.ErrorLog()));
  // Four log lines, one per file. The three files after the timed-out one carry the set-aside
  // phrase.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  const std::string set_aside = "nie odpowiedział w czasie przy wcześniejszym pliku";
  int lines_set_aside = 0;
  for (auto at = log.find(set_aside); at != std::string::npos; at = log.find(set_aside, at + 1))
    ++lines_set_aside;
  EXPECT_EQ(lines_set_aside, 3) << log;
}

// A full disk (here: bledy.txt that cannot be written) must not keep the undelivered files from the
// error directory, nor turn the delivery failure into another error.
TEST_F(ExportTest, ALogThatCannotBeWrittenStillSetsTheFilesAside) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  test::FtpServer ftp({.refuse_every_upload = true});
  ExportLocation location = AddLocation("0012", "ERP1");
  DeliverTo(location, ftp);
  // A directory at the log's path makes every log write fail. The files must still move to ERROR,
  // and the call still returns false instead of throwing.
  std::filesystem::create_directory(paths_.ErrorLog());
  ExportKinds kinds;
  kinds.STAN_MAG = true;

  EXPECT_FALSE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
  EXPECT_EQ(FilesIn(DefaultDir()), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(dir_.path() / "ERROR"),
            std::vector<std::string>{"KVX_SM_0012_20260309_20260310063007.xml"});
}

// A configured value quoted in an entry cannot forge a line of bledy.txt.
TEST_F(ExportTest, ConfiguredValuesStayInsideTheirLogLine) {
  test::SimulatedErp erp(server_, {.database = "ERP1"});
  test::FtpServer ftp;
  ExportLocation location = AddLocation("0012", "ERP1");
  DeliverTo(location, ftp);
  // The value is changed on the local copy only, after DeliverTo, and the export uses this copy
  // directly.
  location.FTP_KATALOG = "in\r\n2026.03.10 fałszywy wpis";
  ExportKinds kinds;
  kinds.STAN_MAG = true;

  EXPECT_FALSE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(paths_.ErrorLog()));
  // The CR and LF inside the value each became a space ("in  2026.03.10"). The line's own CRLF
  // terminator is then the only CR and the only LF in the log.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 1) << log;
  EXPECT_THAT(log, ::testing::HasSubstr("in  2026.03.10 fałszywy wpis"));
}

// The moment of a full price export is the base of every later incremental one: it is recorded only
// for a price list that reached the recipient.
TEST_F(ExportTest, PriceMomentIsRecordedOnlyOnceThePriceListIsDelivered) {
  test::SimulatedErp erp(server_, {.database = "ERP1", .server_time = kServerTimeOfPrices});
  test::FtpServer refusing({.refuse_every_upload = true});
  test::FtpServer accepting;
  ExportLocation location = AddLocation("0012", "ERP1");
  ExportKinds kinds;
  kinds.CENY_C = true;
  const struct {
    const test::FtpServer& ftp;
    std::optional<LocalTime> stored;
  } attempts[] = {{refusing, std::nullopt}, {accepting, kServerTimeOfPrices}};
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.ftp.port());
    DeliverTo(location, attempt.ftp);
    store_.UpdateLocation(location);
    table_.Open();
    table_.Refresh();
    ExportForLocation(context_, table_.Current(), MakeLocalTime(2026, 3, 10), kinds);
    EXPECT_EQ(store_.ReadLocations().at(0).CENY_OSTATNIA_DATA_EKSPORTU_CAL, attempt.stored);
  }
  EXPECT_EQ(FilesIn(accepting.home()).size(), 1u);
}

// ERP1's payback records on 28 February and 3 March (two on one day) and on 31 March are unsent.
// The record from 27 February falls before the one-month window, the one from 5 March is already
// sent, and the one from 1 April is after the export day. ERP2 has the module off.
TEST_F(ExportTest, PaybackBacklogOverTheMonthBoundary) {
  using Record = test::SimulatedPaybackRecord;
  test::SimulatedErp erp(
      server_, {.database = "ERP1",
                .payback_records = {Record{MakeLocalTime(2026, 2, 27, 23, 0)},  // before the month
                                    Record{MakeLocalTime(2026, 2, 28, 9, 0)},
                                    Record{MakeLocalTime(2026, 3, 3, 10, 0)},
                                    Record{MakeLocalTime(2026, 3, 3, 12, 0)},
                                    Record{MakeLocalTime(2026, 3, 5, 8, 0), true},  // sent
                                    Record{MakeLocalTime(2026, 3, 31, 18, 0)},
                                    Record{MakeLocalTime(2026, 4, 1, 1, 0)}}});  // after the day
  test::SimulatedErp off(server_, {.database = "ERP2", .payback_module = "N",
                                   .payback_records = {Record{MakeLocalTime(2026, 3, 4)}}});
  AddLocation("0001", "ERP1");
  AddLocation("0002", "ERP2");
  ExportSelection selection;
  selection.PAYBACK = true;
  RunExport(context_, selection, MakeLocalTime(2026, 3, 31));

  std::vector<std::pair<std::string, LocalTime>> backlog, normal;
  for (const auto& call : server_.CallsOf("IE_KVX_PAYBACK")) {
    // Parameter 7 true marks a backlog call. Each call is recorded with its database and day
    // (parameter 0).
    auto& calls = std::get<bool>(call.params[7].value) ? backlog : normal;
    calls.emplace_back(call.database, std::get<LocalTime>(call.params[0].value));
  }
  // Unsent days from the last day of February (one calendar month before) to the day, oldest
  // first; the database whose module is off gets its backlog asked but nothing exported.
  EXPECT_EQ(backlog, (std::vector<std::pair<std::string, LocalTime>>{
                         {"ERP1", MakeLocalTime(2026, 2, 28)},
                         {"ERP1", MakeLocalTime(2026, 3, 3)},
                         {"ERP1", MakeLocalTime(2026, 3, 31)}}));
  EXPECT_EQ(normal, (std::vector<std::pair<std::string, LocalTime>>{
                        {"ERP1", MakeLocalTime(2026, 3, 31)}}));
  int backlog_queries = 0;
  for (const auto& request : server_.Requests()) {
    if (request.text.find("FROM PAYBACK") == std::string::npos) continue;
    ++backlog_queries;
    // Both backlog queries, one per database, take exactly two parameters.
    EXPECT_EQ(request.params.size(), 2u);
  }
  EXPECT_EQ(backlog_queries, 2);
  // The day is clamped to the end of a shorter month, here 29 February in a leap year. The next
  // two lines check an ordinary day and the step back over a year boundary.
  EXPECT_EQ(OneMonthBefore(MakeLocalTime(2024, 3, 31)), MakeLocalTime(2024, 2, 29));
  EXPECT_EQ(OneMonthBefore(MakeLocalTime(2026, 3, 15)), MakeLocalTime(2026, 2, 15));
  EXPECT_EQ(OneMonthBefore(MakeLocalTime(2026, 1, 10)), MakeLocalTime(2025, 12, 10));
}

// Only MODUL_PAYBACK = 'T' switches the module on: another value, no row, or another module's row
// does not.
TEST_F(ExportTest, PaybackFileOnlyWhereTheModuleIsOn) {
  const struct {
    const char* database;
    std::optional<std::string> module;
    bool file;
  } cases[] = {{"ON", "T", true}, {"OFF", "N", false}, {"OTHER", "X", false},
               {"LOWER", "t", false}, {"NONE", std::nullopt, false}};
  std::vector<std::unique_ptr<test::SimulatedErp>> databases;
  for (const auto& c : cases) {
    databases.push_back(std::make_unique<test::SimulatedErp>(
        server_, test::SimulatedErpOptions{.database = c.database, .payback_module = c.module}));
  }
  ExportKinds kinds;
  kinds.PAYBACK = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database);
    // Clearing the recorded requests makes each case's count include only its own export.
    server_.ClearRecords();
    const ExportLocation location = AddLocation(c.database, c.database);
    EXPECT_TRUE(ExportForLocation(context_, location, MakeLocalTime(2026, 3, 9), kinds));
    EXPECT_EQ(server_.CallsOf("IE_KVX_PAYBACK").size(), c.file ? 1u : 0u);
  }
}

// full and incremental select CENY_C and CENY_P. stored_before is saved on the location before the
// run. passed is the expected procedure parameter 4, where nullopt means a null parameter.
// stored_after is the moment expected in the store afterwards.
struct PriceCase {
  const char* name;
  bool full;
  bool incremental;
  std::optional<LocalTime> stored_before;
  bool procedure_fails;
  std::optional<LocalTime> passed;
  std::optional<LocalTime> stored_after;
};

// Gives gtest the case name when it prints a failing parameter.
void PrintTo(const PriceCase& c, std::ostream* os) { *os << c.name; }

class PriceRuleTest : public ExportTest, public ::testing::WithParamInterface<PriceCase> {};

const LocalTime kEarlier = MakeLocalTime(2026, 2, 1, 5, 0, 0);
const LocalTime kServerTime = MakeLocalTime(2026, 3, 10, 6, 0, 0);

TEST_P(PriceRuleTest, PassesAndKeepsTheMomentOfTheLastFullExport) {
  const PriceCase& c = GetParam();
  if (c.procedure_fails) {
    server_.AddDatabase("ERP1").OnProcedure("IE_KVX_CENY", [](const TdsRequest&) {
      return ProcedureError("IE_KVX_CENY^brak cennika^1");
    });
  }
  test::SimulatedErp erp(server_, {.database = "ERP1", .server_time = kServerTime});
  AddLocation("0001", "ERP1");
  table_.Open();
  // Writes the starting moment through the table before the run, so RunExport reads it from the
  // store.
  table_.Current().CENY_OSTATNIA_DATA_EKSPORTU_CAL = c.stored_before;
  table_.SaveCurrent();
  ExportSelection selection;
  selection.CENY_C = c.full;
  selection.CENY_P = c.incremental;

  if (c.procedure_fails) {
    EXPECT_ANY_THROW(RunExport(context_, selection, MakeLocalTime(2026, 3, 10)));
  } else {
    RunExport(context_, selection, MakeLocalTime(2026, 3, 10));
    const auto call = server_.CallsOf("IE_KVX_CENY").at(0);
    // Parameter 0 is the full flag. When both kinds are selected it is true, so they become one
    // full export.
    EXPECT_EQ(std::get<bool>(call.params[0].value), c.full);
    if (c.passed) {
      EXPECT_EQ(std::get<LocalTime>(call.params[4].value), *c.passed);
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(call.params[4].value));
    }
  }
  EXPECT_EQ(store_.ReadLocations().at(0).CENY_OSTATNIA_DATA_EKSPORTU_CAL, c.stored_after);
}

// For example, FullStoresServerTime passes kEarlier as parameter 4 and then stores kServerTime.
// IncrementalKeepsTheMoment passes kEarlier and keeps it. A failing procedure keeps the stored
// kEarlier. The final lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Prices, PriceRuleTest,
    ::testing::Values(
        PriceCase{"FullStoresServerTime", true, false, kEarlier, false, kEarlier, kServerTime},
        PriceCase{"BothMakeOneFullExport", true, true, std::nullopt, false, std::nullopt, kServerTime},
        PriceCase{"FirstIncrementalStoresServerTime", false, true, std::nullopt, false, std::nullopt,
                  kServerTime},
        PriceCase{"IncrementalKeepsTheMoment", false, true, kEarlier, false, kEarlier, kEarlier},
        PriceCase{"FailureKeepsTheMoment", true, false, kEarlier, true, std::nullopt, kEarlier}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kvx
