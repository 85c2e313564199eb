#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>

#include "common/code_page.h"
#include "common/date_time.h"
#include "common/helpers.h"
#include "support/demo_installation.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/ftp_server.h"
#include "support/installation_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/update_fixtures.h"
#include "update/update_key.h"
#include "update_package_writer.h"

namespace kvx {
namespace {

// The Windows build of the program under Wine, against the same SQL Server stand-in, FTP server
// and Dravo stand-in as the Linux runs. KVX_WINDOWS_EXE names the cross-built executable (set by
// scripts/test-windows); without it there is nothing to run.
class WindowsExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("KVX_WINDOWS_EXE");
    if (exe == nullptr || *exe == '\0') GTEST_SKIP() << "KVX_WINDOWS_EXE not set";
    exe_ = install_.path() / "TervoKVXExporter.exe";
    std::filesystem::copy_file(exe, exe_);
    std::filesystem::create_directories(install_.path() / "Dane");
    // Wine's odbc32 hands the calls to the host's unixODBC: the driver the Windows program asks
    // for ("SQL Server") is the host's FreeTDS here.
    std::ofstream(odbc_.path() / "odbcinst.ini")
        << "[SQL Server]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n";
    // Wine's service processes outlive a program and would hold its output pipes open: started
    // here with their output elsewhere, and kept for a minute after the last program, they stay
    // out of the runs' pipes.
    ASSERT_EQ(
        std::system("(wineserver -p60; WINEDEBUG=-all wine wineboot) </dev/null >/dev/null 2>&1"),
        0);
  }

  void StartErp() {
    erp_.emplace(server_, test::SimulatedErpOptions{
                              .database = "ERP1",
                              .protocol_version = 0,
                              .points_of_sale = {{"0012", "PB12", "Sklep Łódź", "Łódź"},
                                                 {"0034", "PB34", "Sklep Kraków", "Kraków"}},
                              .ftp_host = ftp_.host(),
                              .ftp_user = ftp_.user(),
                              .ftp_password = ftp_.password(),
                              .products = 3});
    test::ConfigureFirstLocation(install_.path(), server_.DataSource(), "ERP1", "0012", dravo_.Url());
  }

  test::ProcessResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> all{exe_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProcess(
        "/usr/bin/wine", all,
        {{"WINEDEBUG", "-all"}, {"ODBCSYSINI", odbc_.path().string()}, {"TDSVER", "7.4"}},
        std::chrono::seconds(180));
  }

  static std::multiset<std::string> Files(const std::filesystem::path& dir) {
    std::multiset<std::string> names;
    const std::regex made("_\\d{14}\\.xml$");
    for (const std::string& name : test::FilesIn(dir)) {
      names.insert(std::regex_replace(name, made, ""));
    }
    return names;
  }

  test::ScopedTempDir install_;
  test::ScopedTempDir odbc_;
  std::filesystem::path exe_;
  test::TdsServer server_;
  // The first file's upload is refused at all three attempts, so it goes to ERROR.
  test::FtpServer ftp_{{.refuse_upload_at = {1, 2, 3}}};
  test::DravoServer dravo_;
  std::optional<test::SimulatedErp> erp_;
};

// The help text is the Linux program's, as Windows-1250 bytes with CR LF as written (no CR CR LF).
TEST_F(WindowsExeTest, HelpIsTheLinuxTextInWindows1250) {
  const auto linux_help = test::RunProcess(KVX_EXE_PATH, {"?"}, {{"LC_ALL", "C.UTF-8"}});
  ASSERT_EQ(linux_help.exit_code, 0);
  const auto help = Run({"?"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_EQ(help.out, Utf8ToCp1250(linux_help.out));
  EXPECT_NE(help.out.find("skrypt\xf3w"), std::string::npos);
  EXPECT_EQ(help.out.find("\r\r"), std::string::npos);
}

TEST_F(WindowsExeTest, InstallThenAutoTwoDeliversEveryFile) {
  StartErp();
  const auto install = Run({"/INSTALL"});
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(install.out, Utf8ToCp1250("Instalacja procedur i skryptu potrzebnych do działania "
                                      "aplikacji.\r\nInstalacja zakończona.\r\nZakończono bez błędów.\r\n"));
  EXPECT_EQ(erp_->ProtocolVersion(), 6);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const LocalTime today = MakeLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const auto run = Run({"/AUTO2"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string expected_out = "Raport do Dravo.\r\n";
  std::multiset<std::string> expected;
  for (int back : {2, 1}) {
    const LocalTime day = AddDays(today, -back);
    expected_out +=
        "Eksport danych za dzien: " + FormatDateTime("yyyy-mm-dd", day) + " SM S Z DS PAYBACK\r\n";
    for (const char* id : {"0012", "0034"}) {
      for (const char* kind : {"KVX_SM", "KVX_SPRZ", "KVX_ZAK", "KVX_DS", "KVX_PAYBACK"}) {
        expected.insert(std::string(kind) + "_" + id + "_" + FormatDateTime("yyyymmdd", day));
      }
    }
  }
  // One upload is refused, so the summary names the failed delivery (the console's bytes are
  // Windows-1250 when redirected).
  expected_out += "Eksport cen: przyrostowy\r\nEksport danych zakonczony\r\n" +
                  Utf8ToCp1250("Zakończono z błędami. Nieudane wysyłki plików: 1. Szczegóły: "
                               "bledy.txt.\r\n");
  EXPECT_EQ(run.out, expected_out);
  for (const char* id : {"0012", "0034"}) {
    expected.insert(std::string("KVX_CE_") + id + "_" + FormatDateTime("yyyymmdd", today));
  }

  // Every file went up under its temporary name and was renamed; the refused one is in ERROR.
  const std::multiset<std::string> delivered = Files(ftp_.home());
  const std::multiset<std::string> set_aside = Files(install_.path() / "ERROR");
  ASSERT_EQ(set_aside.size(), 1u);
  std::multiset<std::string> all = delivered;
  all.insert(set_aside.begin(), set_aside.end());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(ftp_.Commands({"RNTO"}).size(), delivered.size());
  for (const auto& stor : ftp_.Commands({"STOR"})) {
    EXPECT_TRUE(stor.argument.ends_with(".part")) << stor.argument;
  }
  EXPECT_TRUE(test::FilesIn(install_.path() / "_PLIKI_EKSPORTU").empty());
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy.txt"));
  EXPECT_NE(log.find("Wystąpił błąd wysyłania pliku na FTP. Nazwa pliku: \"" +
                     test::FilesIn(install_.path() / "ERROR").front() + "\""),
            std::string::npos)
      << log;

  // Polish names crossed ODBC, the configuration file and the export file intact.
  int checked = 0;
  for (const std::string& name : test::FilesIn(ftp_.home())) {
    if (!name.starts_with("KVX_SPRZ_0012")) continue;
    ++checked;
    EXPECT_NE(test::ReadFileBytes(ftp_.home() / name)
                  .find("NAZWA_PS=\"Sklep \xa3\xf3"
                        "d\x9f\""),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(checked, 2);
}

// A newer Windows build, packed and signed by the maker's tool, takes the place of the running
// executable, which Windows lets be renamed aside but not overwritten.
TEST_F(WindowsExeTest, AutoPutsTheNewVersionInPlaceOfTheRunningExecutable) {
  if (TrustedUpdateKey() != test::DemoPublicKey()) GTEST_SKIP() << "not built with the demo key";
  StartErp();
  ASSERT_EQ(Run({"/INSTALL"}).exit_code, 0);
  const test::ScopedTempDir build, packed;
  test::CopyWithVersion(exe_, build.path() / "TervoKVXExporter.exe", "3.0.0.1");
  const std::filesystem::path package = packed.path() / "pakiet.zip";
  const UpdateManifest manifest = BuildUpdatePackage(build.path(), "3.0.0.1", "windows-x86_64",
                                                     test::DemoSecretKey(), package);
  const std::string old_exe = test::ReadFileBytes(exe_);
  dravo_.OnCall(test::OfferUpdate(manifest, test::ReadFileBytes(package)));

  const auto run = Run({"/AUTO0", "/ZAKUP"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(install_.path() / "bledy_Dravo.txt"))
      << Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy_Dravo.txt"));
  std::string version;
  GetFileVersionString(exe_, version);
  EXPECT_EQ(version, "3.0.0.1");
  EXPECT_EQ(test::ReadFileBytes(install_.path() / "_AKTUALIZACJA_KOPIA" / "TervoKVXExporter.exe"),
            old_exe);

  // The next start is the new version; it removes what the update left and reports 3.0.0.1.
  const auto next = Run({"/AUTO0", "/ZAKUP"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(std::filesystem::exists(install_.path() / "_AKTUALIZACJA"));
  EXPECT_EQ(test::RequestParameter(dravo_.Calls().back().xml_apk, "WERSJA_EXE"), "3.0.0.1");
}

// Every start removes _AKTUALIZACJA. A link standing under that name (Wine shows a host symbolic
// link as a reparse point, as Windows shows a junction) is never entered: what it points to keeps
// all it holds.
TEST_F(WindowsExeTest, AStartNeverFollowsALinkStandingAsTheStagingDirectory) {
  const test::ScopedTempDir outside;
  const std::map<std::string, std::string> foreign = {{"x", "obcy plik"},
                                                      {"podkatalog/y", "obcy plik"}};
  test::WriteFiles(outside.path() / "podkatalog", {{"y", "obcy plik"}});
  test::WriteFiles(outside.path(), {{"x", "obcy plik"}});
  std::filesystem::create_directory_symlink(outside.path(), install_.path() / "_AKTUALIZACJA");

  const auto run = Run({"?"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test::InstallationSnapshot(outside.path()), foreign);
}

// The lock file is opened for reading and writing or not at all: what stands in its way stops the
// start with a message and a line in bledy.txt, never a silent run or "aktywna". (Under Wine, run
// as root, a read-only file still opens for writing, so a directory stands for every case.)
TEST_F(WindowsExeTest, LockFileThatCannotBeHeldRefusesTheStart) {
  std::filesystem::create_directory(install_.path() / "TervoKVXExporterMutex.lock");
  const auto run = Run({"/AUTO0"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_EQ(run.out, "");
  const std::string err = Cp1250ToUtf8(run.err);
  EXPECT_TRUE(err.starts_with("Nie można użyć pliku blokady \"")) << err;
  EXPECT_TRUE(err.ends_with(". Program nie został uruchomiony.\r\n")) << err;
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy.txt"));
  EXPECT_TRUE(log.ends_with(" " + err)) << log;
}

}  // namespace
}  // namespace kvx
