#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/date_time.h"
#include "config/config_store.h"
#include "support/demo_installation.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/update_fixtures.h"
#include "update/update_key.h"
#include "update_package_writer.h"

namespace kvx {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

std::string Lower(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The Windows release as an admin unpacks it, run under Wine with its windows: KVX_WINDOWS_ZIP
// names the zip of scripts/package-windows, KVX_WINDOWS_ROBOT the generic Qt plugin that works
// the windows (tests/windows/window_robot.cc). Both are set by scripts/test-windows.
class WindowsWindowModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zip = std::getenv("KVX_WINDOWS_ZIP");
    const char* robot = std::getenv("KVX_WINDOWS_ROBOT");
    if (!zip || !*zip || !robot || !*robot) {
      GTEST_SKIP() << "KVX_WINDOWS_ZIP or KVX_WINDOWS_ROBOT not set";
    }
    const auto unpack = test::RunProcess("/usr/bin/python3",
                                         {"-m", "zipfile", "-e", zip, install_.path().string()});
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    ASSERT_TRUE(std::filesystem::is_directory(install_.path() / "Dane"));
    std::filesystem::create_directories(install_.path() / "generic");
    std::filesystem::copy_file(robot, install_.path() / "generic" / "kvx_window_robot.dll");
    exe_ = install_.path() / "TervoKVXExporter.exe";
    std::ofstream(odbc_.path() / "odbcinst.ini")
        << "[SQL Server]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n";
    // As in WindowsExeTest: Wine's service processes start here, away from the runs' pipes.
    ASSERT_EQ(
        std::system("(wineserver -p60; WINEDEBUG=-all wine wineboot) </dev/null >/dev/null 2>&1"),
        0);
  }

  /// A run of the unpacked program from the test's own directory, not the installation's, with
  /// the DLLs Wine loads reported on standard error.
  test::ProcessResult Run(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> all{exe_.string()};
    all.insert(all.end(), args.begin(), args.end());
    // Wine keeps the host's QT_ variables from Windows programs; WINEQT_ ones reach them as QT_.
    std::map<std::string, std::string> all_env{{"WINEDEBUG", "-all,+loaddll"},
                                               {"ODBCSYSINI", odbc_.path().string()},
                                               {"TDSVER", "7.4"},
                                               {"WINEQT_QPA_PLATFORM", "offscreen"},
                                               {"WINEQT_QPA_FONTDIR", "Z:/usr/share/wine/fonts"},
                                               {"WINEQT_QPA_GENERIC_PLUGINS", "kvxwindowrobot"}};
    for (const auto& [name, value] : env) all_env[name] = value;
    return test::RunProcess("/usr/bin/wine", all, all_env, std::chrono::seconds(180));
  }

  // The file names of the DLLs a run loaded, in lower case, from Wine's reports:
  //   trace:loaddll:build_module Loaded L"Z:\\tmp\\…\\Qt6Core.dll" at 0000…: native
  static std::vector<std::string> LoadedDlls(const std::string& err) {
    std::vector<std::string> dlls;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find("Loaded L\"");
      if (at == std::string::npos) continue;
      const auto end = line.find('"', at + 9);
      const std::string path = line.substr(at + 9, end - at - 9);
      dlls.push_back(Lower(path.substr(path.find_last_of('\\') + 1)));
    }
    return dlls;
  }

  test::ScopedTempDir install_;
  test::ScopedTempDir odbc_;
  std::filesystem::path exe_;
};

bool IsWindowDll(const std::string& dll) {
  const std::string name = Lower(dll);
  for (const char* prefix : {"qt6", "tervokvxexporterokna", "qwindows", "qoffscreen", "libstdc++",
                             "libgcc_s", "libwinpthread", "kvx_window_robot"}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

TEST_F(WindowsWindowModeTest, ConsoleCommandsLoadNoQtDll) {
  for (const char* command : {"?", "/INSTALL", "/AUTO0"}) {
    SCOPED_TRACE(command);
    const auto run = Run({command});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto dlls = LoadedDlls(run.err);
    EXPECT_THAT(dlls, Contains("odbc32.dll"));
    for (const auto& dll : dlls) EXPECT_FALSE(IsWindowDll(dll)) << dll;
  }
}

// Offscreen in the run's Wine, and with the real windows platform on a virtual display: Wine's
// desktop takes the display it starts with, so that run makes a Wine of its own on Xvfb.
TEST_F(WindowsWindowModeTest, WindowModeStartsFromTheUnpackedZip) {
  const test::ScopedTempDir display_wine;
  const auto on_display = [&] {
    return test::RunProcess(
        "/usr/bin/xvfb-run",
        {"-a", "sh", "-c", "wine wineboot </dev/null >/dev/null 2>&1; wine \"$0\"; r=$?; "
                           "wineserver -k; exit $r",
         exe_.string()},
        {{"WINEPREFIX", (display_wine.path() / "wine").string()},
         {"WINEDEBUG", "-all,+loaddll"},
         {"WINEQT_QPA_PLATFORM", "windows"},
         {"WINEQT_QPA_GENERIC_PLUGINS", "kvxwindowrobot"}},
        std::chrono::seconds(300));
  };
  const struct {
    const char* name;
    std::function<test::ProcessResult()> run;
    const char* platform;
  } cases[] = {{"offscreen", [&] { return Run({}); }, "qoffscreen.dll"},
               {"windows on Xvfb", on_display, "qwindows.dll"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.platform == std::string("qwindows.dll") && !std::filesystem::exists("/usr/bin/xvfb-run")) {
      continue;
    }
    const auto run = c.run();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "window: Eksport danych Tervo -> KVX v.3.0\n"
              "text: Podłączono do: \\\\dane\\dane.sqlite\n");
    EXPECT_THAT(LoadedDlls(run.err),
                IsSupersetOf({"tervokvxexporterokna.dll", "qt6core.dll", "qt6gui.dll",
                              "qt6widgets.dll", c.platform, "kvx_window_robot.dll"}));
  }
  EXPECT_TRUE(std::filesystem::exists(install_.path() / "Dane" / "dane.sqlite"));
}

// The whole path of a new installation: the locations the first /AUTO imported are in the list, a
// location of another ERP database is added through the editor, and a day of it is exported from
// the list and delivered.
TEST_F(WindowsWindowModeTest, AddALocationAndExportADayFromTheList) {
  test::TdsServer server;
  test::FtpServer ftp;
  test::DravoServer dravo;
  test::SimulatedErp erp1(server, {.database = "ERP1",
                                   .protocol_version = 0,
                                   .points_of_sale = {{"0012", "PB12", "Sklep Łódź", "Łódź"},
                                                      {"0034", "PB34", "Sklep Kraków", "Kraków"}},
                                   .ftp_host = ftp.host(),
                                   .ftp_user = ftp.user(),
                                   .ftp_password = ftp.password(),
                                   .products = 2});
  test::SimulatedErp erp2(server, {.database = "ERP2", .products = 2});
  test::ConfigureFirstLocation(install_.path(), server.DataSource(), "ERP1", "0012", dravo.Url());
  ASSERT_EQ(Run({"/INSTALL"}).exit_code, 0);
  ASSERT_EQ(Run({"/AUTO0", "/ZAKUP"}).exit_code, 0);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const LocalTime yesterday =
      AddDays(MakeLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), -1);
  const std::string day = FormatDateTime("yyyy-mm-dd", yesterday);
  const std::string list = "Tervo KVX Exporter - Konfiguracja";
  const std::string script =
      "window\tEksport danych Tervo -> KVX v.3.0\n"
      "click\tbtnKonfiguracja\n"
      "window\t" + list + "\n"
      "rows\tdbgKonfiguracja\n"
      "click\tbtnNowy\n"
      "window\tTervo KVX Exporter - Dane nadawcy\n"
      "set\tdbedSERWER\t" + server.DataSource() + "\n"
      "set\tdbedBAZA\tERP2\n"
      "set\tdbedID_PS\t0056\n"
      "set\tdbedNAZWA_PS\tSklep Gdańsk\n"
      "check\tchbFTP_CZY_WYSYLAC\n"
      "set\tdbedFTP_HOST\t" + ftp.host() + "\n"
      "set\tdbedFTP_UZYTKOWNIK\t" + ftp.user() + "\n"
      "set\tdbedFTP_HASLO\t" + ftp.password() + "\n"
      "click\tbtnOk\n"
      "window\t" + list + "\n"
      "current\tdbgKonfiguracja\t2\n"
      "click\tbtnEksportuj\n"
      "window\tTervo KVX Exporter - Parametry eksportu\n"
      "set\tdtpDataOd\t" + day + "\n"
      "set\tdtpDataDo\t" + day + "\n"
      "click\tbtnOk\n"
      "window\t" + list + "\n"
      "rows\tdbgKonfiguracja\n"
      "close\n";
  const test::ScopedTempDir work;
  std::ofstream(work.path() / "script.txt", std::ios::binary) << script;

  const auto run = Run({}, {{"KVX_WINDOW_ROBOT_SCRIPT", "Z:" + (work.path() / "script.txt").string()}});
  EXPECT_FALSE(run.timed_out) << run.out;
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // The list before and after the editor: the two imported points of sale, then the new one too.
  std::vector<std::string> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("row: ")) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 5u) << run.out;
  EXPECT_THAT(rows[0], HasSubstr("0012"));
  EXPECT_THAT(rows[1], HasSubstr("0034"));
  EXPECT_THAT(rows[4], HasSubstr("Sklep Gdańsk"));

  ConfigStore store(install_.path() / "Dane" / "dane.sqlite");
  const auto locations = store.ReadLocations();
  ASSERT_EQ(locations.size(), 3u);
  EXPECT_EQ(locations[2].NAZWA_PS, "Sklep Gdańsk");
  EXPECT_EQ(locations[2].BAZA, "ERP2");

  const std::string stamp = FormatDateTime("yyyymmdd", yesterday);
  std::vector<std::string> delivered;
  for (const std::string& name : test::FilesIn(ftp.home())) {
    if (name.find("_0056_" + stamp + "_") != std::string::npos) {
      delivered.push_back(name.substr(0, name.find("_0056_")));
    }
  }
  EXPECT_THAT(delivered, IsSupersetOf({"KVX_ZAK", "KVX_SPRZ", "KVX_SM", "KVX_DS"}))
      << ::testing::PrintToString(test::FilesIn(ftp.home()));
  EXPECT_THAT(test::FilesIn(install_.path()), Not(Contains("bledy.txt")));
}

// A Windows update carries the window module beside the executable. Console runs never load the
// module, so /AUTO replaces it like any other file; the next window mode runs the new one.
TEST_F(WindowsWindowModeTest, AnUpdateReplacesTheWindowModule) {
  if (TrustedUpdateKey() != test::DemoPublicKey()) GTEST_SKIP() << "not built with the demo key";
  test::TdsServer server;
  test::FtpServer ftp;
  test::DravoServer dravo;
  test::SimulatedErp erp(server, {.database = "ERP1",
                                  .points_of_sale = {{"0012", "PB12", "Sklep Łódź", "Łódź"}},
                                  .ftp_host = ftp.host(),
                                  .ftp_user = ftp.user(),
                                  .ftp_password = ftp.password(),
                                  .products = 2});
  test::ConfigureFirstLocation(install_.path(), server.DataSource(), "ERP1", "0012", dravo.Url());

  const test::ScopedTempDir build, packed;
  test::CopyWithVersion(exe_, build.path() / "TervoKVXExporter.exe", "3.0.0.1");
  // Bytes after a DLL's last section are not loaded: the same module, told apart by its bytes.
  const auto module = install_.path() / "TervoKVXExporterOkna.dll";
  const std::string old_module = test::ReadFileBytes(module);
  const std::string new_module = old_module + std::string("\0KVX 3.0.0.1", 12);
  std::ofstream(build.path() / "TervoKVXExporterOkna.dll", std::ios::binary) << new_module;
  const std::filesystem::path package = packed.path() / "pakiet.zip";
  const UpdateManifest manifest = BuildUpdatePackage(build.path(), "3.0.0.1", "windows-x86_64",
                                                     test::DemoSecretKey(), package);
  dravo.OnCall(test::OfferUpdate(manifest, test::ReadFileBytes(package)));

  const auto update = Run({"/AUTO0", "/ZAKUP"});
  EXPECT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(test::ReadFileBytes(module), new_module);
  EXPECT_EQ(test::ReadFileBytes(install_.path() / "_AKTUALIZACJA_KOPIA" / "TervoKVXExporterOkna.dll"),
            old_module);

  const auto windows = Run({});
  EXPECT_EQ(windows.exit_code, 0) << windows.err;
  EXPECT_EQ(windows.out,
            "window: Eksport danych Tervo -> KVX v.3.0\n"
            "text: Podłączono do: \\\\dane\\dane.sqlite\n");
  EXPECT_THAT(LoadedDlls(windows.err), Contains("tervokvxexporterokna.dll"));
}

}  // namespace
}  // namespace kvx
