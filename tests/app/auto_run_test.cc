#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include "common/code_page.h"
#include "config/config_store.h"
#include "config/sqlite_db.h"
#include "erp/erp_connection.h"
#include "erp/procedure_installer.h"
#include "locations/location_import.h"
#include "support/demo_installation.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/sftp_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

using test::TdsReply;
using test::TdsRequest;

// The real program, started by a scheduler on the 10th of March 2026, against an ERP database on the
// SQL Server stand-in and a real FTP server.
class AutoRunTest : public ::testing::Test {
 protected:
  AutoRunTest() : exe_(test::InstallProgramCopy(install_.path())) {}

  void StartErp(int protocol_version) {
    StartErp(protocol_version, ftp_.host(), ftp_.user(), ftp_.password());
  }
  void StartErp(int protocol_version, const std::string& ftp_host, const std::string& ftp_user,
                const std::string& ftp_password) {
    erp_.emplace(server_, test::SimulatedErpOptions{
                              .database = "ERP1",
                              .protocol_version = protocol_version,
                              .script_fingerprint = script_fingerprint_,
                              .points_of_sale = {{"0012", "PB12", "Sklep Łódź", "Łódź"},
                                                 {"0034", "PB34", "Sklep Kraków", "Kraków"}},
                              .ftp_host = ftp_host,
                              .ftp_user = ftp_user,
                              .ftp_password = ftp_password,
                              .products = 5});
    test::ConfigureFirstLocation(install_.path(), server_.DataSource(), "ERP1", "0012", dravo_.Url());
  }

  test::ProcessResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-f", "@2026-03-10 10:00:00", exe_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProcess("/usr/bin/faketime", all,
                            {{"LC_ALL", "C.UTF-8"},
                             {"XDG_RUNTIME_DIR", install_.path().string()},
                             {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
  }

  // File names without their moment of making: "KVX_SM_0012_20260307".
  static std::multiset<std::string> Files(const std::filesystem::path& dir) {
    std::multiset<std::string> names;
    const std::regex made("_\\d{14}\\.xml$");
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.insert(std::regex_replace(entry.path().filename().string(), made, ""));
    }
    return names;
  }
  std::multiset<std::string> Delivered() { return Files(ftp_.home()); }

  std::optional<int> ScriptFingerprintRow() const {
    return erp_->Registered(ScriptFingerprintId, ScriptFingerprintName);
  }
  bool InstalledTheScript() const {
    const auto requests = server_.Requests();
    return std::any_of(requests.begin(), requests.end(), [](const TdsRequest& r) {
      return r.text.find("CREATE PROCEDURE") != std::string::npos;
    });
  }

  test::ScopedTempDir install_;
  std::filesystem::path exe_;
  // The installed script's fingerprint row: by default this program's script.
  std::optional<int> script_fingerprint_ = test::SimulatedErpOptions{}.script_fingerprint;
  test::TdsServer server_;
  test::FtpServer ftp_;
  test::DravoServer dravo_;
  std::optional<test::SimulatedErp> erp_;
};

TEST_F(AutoRunTest, AutoThreeOnTheTenthImportsInstallsExportsAndDelivers) {
  server_.AddDatabase("ERP1").OnProcedure("IE_KVX_DOK_SPRZEDAZY", [](const TdsRequest& call) {
    TdsReply reply;
    if (std::get<LocalTime>(call.params[0].value) == MakeLocalTime(2026, 3, 8)) {
      reply.errors.push_back({50000, 1, 16, "IE_KVX_DOK_SPRZEDAZY^brak rejestru FS^3", ""});
    } else {
      reply.results.push_back(test::ForXmlResult(test::SimulatedExportDocument(call, 2)));
    }
    return reply;
  });
  StartErp(6);

  const auto run = Run({"/AUTO3"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Raport do Dravo.\r\n"
            "Eksport danych za dzien: 2026-03-07 SM S Z DS PAYBACK\r\n"
            "Eksport danych za dzien: 2026-03-08 SM S Z DS PAYBACK\r\n"
            "brak rejestru FS^3\r\n"
            "brak rejestru FS^3\r\n"
            "Eksport danych za dzien: 2026-03-09 SM S Z DS PAYBACK\r\n"
            "Eksport cen: przyrostowy\r\n"
            "Eksport danych zakonczony\r\n"
            "Zakończono z błędami. Nieudane eksporty dni: 2. Szczegóły: bledy.txt.\r\n");
  for (const auto& request : server_.Requests()) {  // registered already: nothing installed
    EXPECT_EQ(request.text.find("CREATE PROCEDURE"), std::string::npos);
  }

  std::multiset<std::string> expected;
  for (const char* day : {"20260307", "20260309"}) {
    for (const char* id : {"0012", "0034"}) {
      for (const char* kind : {"KVX_SM", "KVX_SPRZ", "KVX_ZAK", "KVX_DS", "KVX_PAYBACK"}) {
        expected.insert(std::string(kind) + "_" + id + "_" + day);
      }
    }
  }
  // The failing day: each location's files before the error stay undelivered; the first
  // location's failure does not keep the second from being exported.
  for (const char* id : {"0012", "0034"}) expected.insert(std::string("KVX_CE_") + id + "_20260310");
  EXPECT_EQ(Delivered(), expected);
  EXPECT_EQ(Files(install_.path() / "_PLIKI_EKSPORTU"),
            (std::multiset<std::string>{"KVX_SM_0012_20260308", "KVX_SPRZ_0012_20260308",
                                        "KVX_ZAK_0012_20260308", "KVX_SM_0034_20260308",
                                        "KVX_SPRZ_0034_20260308", "KVX_ZAK_0034_20260308"}));
  // The scheduler discards the console; each failed location is in bledy.txt with where it failed.
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy.txt"));
  std::string entries;
  for (const char* id : {"0012", "0034"}) {
    entries += std::string("2026\\.03\\.10( \\d\\d:\\d\\d:\\d\\d)? Eksport danych za dzien: 2026\\.03\\.08 ") +
               "ID_PS: " + id + " Rodzaj: DOK_SPRZED\\. Błąd: " +
               "IE_KVX_DOK_SPRZEDAZY\\^brak rejestru FS\\^3\r\n";
  }
  EXPECT_TRUE(std::regex_match(log, std::regex(entries))) << log;
}

// The run checks SFTP servers against the installation's own Dane/known_hosts: a server not in it
// gets nothing, and once its key is there (as the location editor's test puts it) it gets the files.
TEST_F(AutoRunTest, SftpDeliveryRequiresTheKeyInTheInstallationsKnownHosts) {
  server_.AddDatabase("ERP1");
  test::SftpServer sftp;
  StartErp(6, sftp.host(), sftp.user(), sftp.password());

  const auto unknown = Run({"/AUTO1", "/STAN_MAG"});
  EXPECT_EQ(unknown.exit_code, 0) << unknown.err;
  EXPECT_TRUE(Files(sftp.home()).empty());
  EXPECT_EQ(Files(install_.path() / "_PLIKI_EKSPORTU"),
            (std::multiset<std::string>{"KVX_SM_0012_20260309", "KVX_SM_0034_20260309"}));
  EXPECT_NE(Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy.txt"))
                .find("Nieznany klucz serwera SSH"),
            std::string::npos);

  std::ofstream(install_.path() / "Dane" / "known_hosts") << sftp.KnownHostsLine() << "\n";
  std::filesystem::remove_all(install_.path() / "_PLIKI_EKSPORTU");
  const auto known = Run({"/AUTO1", "/STAN_MAG"});
  EXPECT_EQ(known.exit_code, 0) << known.err;
  EXPECT_EQ(Files(sftp.home()),
            (std::multiset<std::string>{"KVX_SM_0012_20260309", "KVX_SM_0034_20260309"}));
}

// A database without the procedures cannot be imported, which costs only its import: the run's
// installation step installs it and the run goes on. /INSTALL installs it just as well.
TEST_F(AutoRunTest, UninstalledDatabaseCostsOnlyItsImport) {
  StartErp(0);
  // The plain exit code stays 0; /KOD_BLEDU makes it say that a part failed.
  const auto run = Run({"/AUTO0", "/ZAKUP", "/KOD_BLEDU"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.out.rfind("Wersja aplikacji jest niekompatybilna z bazą", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("Należy uruchomić instalację aplikacji."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\nRaport do Dravo.\r\nEksport danych zakonczony\r\n"
                         "Zakończono z błędami. Nieudane importy lokalizacji: 1. Szczegóły: "
                         "bledy.txt.\r\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(erp_->ProtocolVersion(), 6);
  EXPECT_NE(Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy.txt"))
                .find(" Import lokalizacji. Serwer: " + server_.DataSource() + " Baza: ERP1. Błąd: "),
            std::string::npos);

  const auto install = Run({"/INSTALL"});
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(install.out,
            "Instalacja procedur i skryptu potrzebnych do działania aplikacji.\r\n"
            "Instalacja zakończona.\r\nZakończono bez błędów.\r\n");
  EXPECT_EQ(erp_->ProtocolVersion(), 6);
  const auto clean = Run({"/AUTO0", "/ZAKUP", "/kod_bledu"});
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(clean.out, "Raport do Dravo.\r\nEksport danych zakonczony\r\nZakończono bez błędów.\r\n");
}

// A database the previous version installed is opened, and the run's installation step brings its
// procedures up to date: an installation that updated itself goes on without /INSTALL. So does a
// database of this version whose script was corrected since, or installed before the script's
// fingerprint was kept; one with this script's fingerprint is left alone.
struct UpToDateCase {
  const char* name;
  int protocol_version;
  enum class Fingerprint { kThisScript, kAnEarlierScript, kNone } fingerprint;
  bool installs;
};

void PrintTo(const UpToDateCase& c, std::ostream* os) { *os << c.name; }

class AutoInstallTest : public AutoRunTest, public ::testing::WithParamInterface<UpToDateCase> {};

TEST_P(AutoInstallTest, AutoBringsTheProceduresUpToDateWhereTheyAreNot) {
  using Fingerprint = UpToDateCase::Fingerprint;
  const UpToDateCase& c = GetParam();
  const std::optional<int> current = script_fingerprint_;
  if (c.fingerprint == Fingerprint::kAnEarlierScript) script_fingerprint_ = *current ^ 0x1000;
  if (c.fingerprint == Fingerprint::kNone) script_fingerprint_.reset();
  StartErp(c.protocol_version);

  const auto run = Run({"/AUTO0", "/ZAKUP"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Raport do Dravo.\r\nEksport danych zakonczony\r\nZakończono bez błędów.\r\n");
  EXPECT_EQ(InstalledTheScript(), c.installs);
  // The program's own row, which every version of the program looks up, keeps its version.
  EXPECT_EQ(erp_->ProtocolVersion(), ProtocolVersion);
  EXPECT_EQ(ScriptFingerprintRow(), current);
  server_.ClearRecords();
  EXPECT_EQ(Run({"/AUTO0", "/ZAKUP"}).exit_code, 0);
  EXPECT_FALSE(InstalledTheScript());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutoInstallTest,
    ::testing::Values(
        UpToDateCase{"PreviousVersion", OldestUpgradableProtocolVersion,
                     UpToDateCase::Fingerprint::kNone, true},
        UpToDateCase{"ThisVersionCorrectedSince", ProtocolVersion,
                     UpToDateCase::Fingerprint::kAnEarlierScript, true},
        UpToDateCase{"ThisVersionBeforeFingerprints", ProtocolVersion,
                     UpToDateCase::Fingerprint::kNone, true},
        UpToDateCase{"ThisVersionThisScript", ProtocolVersion,
                     UpToDateCase::Fingerprint::kThisScript, false}),
    [](const ::testing::TestParamInfo<UpToDateCase>& info) { return info.param.name; });

TEST_F(AutoRunTest, FullPricesOnlyStillWalksTheDays) {
  StartErp(6);
  const auto run = Run({"/AUTO", "/CENY_C"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string expected = "Raport do Dravo.\r\n";
  for (LocalTime day = MakeLocalTime(2026, 2, 24); day < MakeLocalTime(2026, 3, 10);
       day = AddDays(day, 1)) {
    expected += "Eksport danych za dzien: " + FormatShortDate(day) + "\r\n";  // no kind selected
  }
  EXPECT_EQ(run.out, expected + "Eksport cen: calosciowy\r\nEksport danych zakonczony\r\nZakończono bez błędów.\r\n");
  EXPECT_TRUE(server_.CallsOf("IE_KVX_SPRZEDAZ").empty());
  EXPECT_EQ(Delivered(), (std::multiset<std::string>{"KVX_CE_0012_20260310", "KVX_CE_0034_20260310"}));
  for (const auto& call : server_.CallsOf("IE_KVX_CENY")) {
    EXPECT_EQ(std::get<bool>(call.params[0].value), true);
  }
  const auto rows = ConfigStore(install_.path() / "Dane" / "dane.sqlite").ReadLocations();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1].CZY_PS_Z_TERVO);
  EXPECT_EQ(rows[1].CENY_OSTATNIA_DATA_EKSPORTU_CAL, MakeLocalTime(2026, 3, 10, 6, 0, 0));
}

// Every location is reported, with the executable's version, before the days; the exports the
// answers schedule are made and delivered at once.
TEST_F(AutoRunTest, AutoReportsEveryLocationAndMakesTheScheduledExports) {
  StartErp(6);
  dravo_.OnCall([](const test::DravoCall&) {
    test::DravoAnswer answer;
    answer.xml_str =
        test::XmlStrMessage({test::ExportTask("SPRZEDAZ", "2026-03-05T00:00:00", 2)});
    return answer;
  });
  const auto run = Run({"/AUTO1", "/SPRZEDAZ"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Raport do Dravo.\r\n"
            "Eksport danych za dzien: 2026-03-09 S\r\n"
            "Eksport danych zakonczony\r\nZakończono bez błędów.\r\n");
  EXPECT_EQ(dravo_.Problems(), std::vector<std::string>{});
  const auto calls = dravo_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const char* id : {"0012", "0034"}) {
    const std::string& request = calls[id == std::string("0012") ? 0 : 1].xml_apk;
    EXPECT_NE(request.find(std::string(R"(NAZWA="KVX_ID_PS" WARTOSC_STR=")") + id + '"'),
              std::string::npos) << request;
    EXPECT_NE(request.find(R"(NAZWA="WERSJA_EXE" WARTOSC_STR="3.0.0.0")"), std::string::npos);
  }
  EXPECT_EQ(Delivered(), (std::multiset<std::string>{
                             "KVX_SPRZ_0012_20260305", "KVX_SPRZ_0012_20260306",
                             "KVX_SPRZ_0034_20260305", "KVX_SPRZ_0034_20260306",
                             "KVX_SPRZ_0012_20260309", "KVX_SPRZ_0034_20260309"}));
  EXPECT_EQ(test::FilesIn(install_.path() / "ERROR"), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(install_.path() / "bledy_Dravo.txt"));
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// The configuration is one file: a run that changed it leaves a copy beside it, and a file that is
// empty, damaged or someone else's stops the run without being replaced, naming the copy.
TEST_F(AutoRunTest, TheConfigurationIsCopiedAndADamagedOneIsNeverReplaced) {
  StartErp(6);
  ASSERT_EQ(Run({"/AUTO0", "/ZAKUP"}).exit_code, 0);
  const auto file = install_.path() / "Dane" / "dane.sqlite";
  const auto copy = install_.path() / "Dane" / "dane_kopia.sqlite";
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(ConfigStore(copy).ReadLocations().size(), 2u);  // the imported points of sale
  const std::string good = test::ReadFileBytes(file);

  struct Damage {
    const char* name;
    std::string bytes;
  } damages[] = {
      {"Empty", ""},
      {"Truncated", good.substr(0, 1000)},
      {"NotADatabase", std::string(4096, 'G')},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << d.bytes;
    const auto run = Run({"/AUTO0", "/ZAKUP"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Kopia z ostatniego uruchomienia"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dane_kopia.sqlite"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadFileBytes(file), d.bytes);  // never made afresh
  }
  {
    std::filesystem::remove(file);
    SqliteDb foreign(file);
    foreign.Execute("CREATE TABLE INNA (X INT)");
  }
  const auto foreign = Run({"/AUTO0"});
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_NE(foreign.err.find("nie zawiera tabeli KONFIGURACJA"), std::string::npos) << foreign.err;

  // Restored as the message says, the copy is the configuration again.
  std::filesystem::copy_file(copy, file, std::filesystem::copy_options::overwrite_existing);
  const auto restored = Run({"/AUTO0", "/ZAKUP"});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

std::string ReportedIdPs(const test::DravoCall& call) {
  const std::string key = R"(NAZWA="KVX_ID_PS" WARTOSC_STR=")";
  const auto at = call.xml_apk.find(key);
  if (at == std::string::npos) return {};
  return call.xml_apk.substr(at + key.size(),
                             call.xml_apk.find('"', at + key.size()) - at - key.size());
}

struct BrokenStep {
  const char* name;
  const char* procedure;  // fails in the second database; empty: the step is broken otherwise
  bool dravo_fault = false;
  int protocol_version = 6;  // of the second database
};

// Three locations, each in its own database; the second is broken in one step of the run at a
// time. The first and the third are imported, reported, exported and priced all the same.
TEST_F(AutoRunTest, OneBrokenLocationCostsTheOthersNothing) {
  const BrokenStep steps[] = {
      {"Import", kLocationImportProcedure},
      {"Installation", "", false, 0},  // not installed, and its script is refused
      {"Report", "", true},
      {"Export", "IE_KVX_ZAKUPY"},
      {"Prices", "IE_KVX_CENY"},
  };
  for (const BrokenStep& step : steps) {
    SCOPED_TRACE(step.name);
    test::ScopedTempDir install;
    const auto exe = test::InstallProgramCopy(install.path());
    test::TdsServer server;
    test::FtpServer ftp;
    test::DravoServer dravo;
    test::TdsDatabase& broken = server.AddDatabase("ERP2");
    const auto refuse = [](const TdsRequest&) {
      TdsReply reply;
      reply.errors.push_back({50000, 1, 16, "PROCEDURA^awaria^1", ""});
      return reply;
    };
    if (*step.procedure) broken.OnProcedure(step.procedure, refuse);
    if (step.protocol_version == 0) broken.OnStatementContaining("CREATE PROCEDURE", refuse);
    std::vector<test::SimulatedErp> erps;
    erps.reserve(3);
    const char* ids[] = {"0012", "0034", "0056"};
    for (int i = 0; i < 3; ++i) {
      erps.emplace_back(server,
                        test::SimulatedErpOptions{
                            .database = "ERP" + std::to_string(i + 1),
                            .protocol_version = i == 1 ? step.protocol_version : 6,
                            .points_of_sale = {{ids[i], "", "Sklep", "Łódź"}},
                            .ftp_host = ftp.host(),
                            .ftp_user = ftp.user(),
                            .ftp_password = ftp.password()});
    }
    test::ConfigureFirstLocation(install.path(), server.DataSource(), "ERP1", "0012", dravo.Url());
    {
      ConfigStore store(install.path() / "Dane" / "dane.sqlite");
      for (int i : {1, 2}) {
        ExportLocation row;
        row.SERWER = server.DataSource();
        row.BAZA = "ERP" + std::to_string(i + 1);
        row.ID_PS = ids[i];
        store.InsertLocation(row);
      }
    }
    dravo.OnCall([&step](const test::DravoCall& call) {
      test::DravoAnswer answer;
      answer.xml_str = test::XmlStrMessage({});
      if (step.dravo_fault && ReportedIdPs(call) == "0034") answer.fault = "Nieznana instalacja";
      return answer;
    });

    const auto run = test::RunProcess(
        "/usr/bin/faketime",
        {"-f", "@2026-03-10 10:00:00", exe.string(), "/AUTO1", "/ZAKUP", "/CENY_P", "/KOD_BLEDU"},
        {{"LC_ALL", "C.UTF-8"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    const auto delivered = Files(ftp.home());
    for (const char* id : {"0012", "0056"}) {
      EXPECT_EQ(delivered.count(std::string("KVX_ZAK_") + id + "_20260309"), 1u) << id;
      EXPECT_EQ(delivered.count(std::string("KVX_CE_") + id + "_20260310"), 1u) << id;
    }
    std::vector<std::string> reported;
    for (const auto& call : dravo.Calls()) reported.push_back(ReportedIdPs(call));
    EXPECT_NE(std::find(reported.begin(), reported.end(), "0056"), reported.end());
    EXPECT_NE(run.out.find("Zakończono z błędami."), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace kvx
