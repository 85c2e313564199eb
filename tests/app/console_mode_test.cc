#include "app/console_mode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "common/code_page.h"
#include "support/demo_installation.h"
#include "support/erp_simulation.h"
#include "support/fixed_clock.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

const std::string kHelp = Lines({
    "",
    "Parametry:",
    "/AUTO - eksport danych ze zdefiniowanych w konfiguracji lokalizacji",
    "/INSTALL - instalacja procedur i skryptów na bazie potrzebnych do działania aplikacji",
    "",
    "Parametry eksportu automatycznego (jeżeli brak przełącznika to eksportują się wszystkie dane):",
    "/ZAKUP      - dane zakupowe",
    "/SPRZEDAZ   - sprzedaż",
    "/STAN_MAG   - stany magazynowe",
    "/DOK_SPRZED - dokumenty sprzedaży w podziale na godziny",
    "/PAYBACK    - dane payback",
    "/CENY_C     - ceny towarów całościowy",
    "/CENY_P     - ceny towarów przyrostowy",
    "",
});

// The report cycle's line; with an empty location table the cycle reports nothing.
const std::string kReport = "Raport do Dravo.";
const std::string kNoLocations =
    "Brak lokalizacji w konfiguracji: nie było czego wykonać. Pierwszą lokalizację dodaje się w "
    "trybie okienkowym (program uruchomiony bez parametrów).";

std::vector<std::string> DayLines(int first_day, int last_day, const std::string& tags) {
  std::vector<std::string> lines;
  for (int d = first_day; d <= last_day; ++d) {
    char day[3];
    std::snprintf(day, sizeof day, "%02d", d);
    lines.push_back("Eksport danych za dzien: 2026-03-" + std::string(day) + tags);
  }
  return lines;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string out;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs against an empty configuration on the 10th of March: every walk over locations is empty,
// so the console lines show exactly which days and kinds the commands choose.
class ConsoleModeTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_.path() / "Dane"); }
  test::ScopedEnv locale_{"LC_ALL", "C.UTF-8"};
  test::ScopedTempDir dir_;
  test::FixedClock clock_{MakeLocalTime(2026, 3, 10, 10, 15)};
};

TEST_P(ConsoleModeTest, PrintsWhatTheCommandsDo) {
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleMode(GetParam().args, AppPaths{dir_.path()}, clock_, out, err), 0)
      << err.str();
  EXPECT_EQ(out.str(), GetParam().out);
  EXPECT_EQ(err.str(), "");
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ConsoleModeTest,
    ::testing::Values(
        Case{"Help", {"?"}, kHelp},
        Case{"HelpWithSlash", {"/?"}, kHelp},
        Case{"UnknownWords", {"hello", "/", "AUT", "INSTAL"}, ""},
        Case{"AutoThreeOnTheTenth", {"/AUTO3"},
             Lines(Concat(Concat({kReport}, DayLines(7, 9, " SM S Z DS PAYBACK")),
                          {"Eksport cen: przyrostowy", "Eksport danych zakonczony", kNoLocations}))},
        Case{"FullPricesAndOneDay", {"/CENY_C", "/AUTO1"},
             Lines(Concat(Concat({kReport}, DayLines(9, 9, "")),
                          {"Eksport cen: calosciowy", "Eksport danych zakonczony", kNoLocations}))},
        Case{"BothPriceKinds", {"auto0", "ceny_c", "CENY_P"},
             Lines({kReport, "Eksport cen: calosciowy przyrostowy", "Eksport danych zakonczony", kNoLocations})},
        Case{"NoDays", {"/AUTO0"},
             Lines({kReport, "Eksport cen: przyrostowy", "Eksport danych zakonczony", kNoLocations})},
        Case{"NegativeDays", {"/AUTO-2"},
             Lines({kReport, "Eksport cen: przyrostowy", "Eksport danych zakonczony", kNoLocations})},
        Case{"NotANumber", {"/AUTOX"}, Lines({"Błędna liczba dnie w podanym parametrze"})},
        Case{"NumberTooLarge", {"/AUTO99999999999"}, Lines({"Błąd podczas odczytu parametru"})},
        // Counts whose first day no export could take are refused before anything runs.
        Case{"SmallestInt", {"/AUTO-2147483648"}, Lines({"Błąd podczas odczytu parametru"})},
        Case{"LargestInt", {"/AUTO2147483647"}, Lines({"Błąd podczas odczytu parametru"})},
        Case{"HundredMillionDays", {"/AUTO100000000"}, Lines({"Błąd podczas odczytu parametru"})},
        Case{"BeforeTheFirstDay", {"/AUTO100000"}, Lines({"Błąd podczas odczytu parametru"})},
        Case{"PastTheLastDay", {"/AUTO-2930000"}, Lines({"Błąd podczas odczytu parametru"})},
        Case{"InstallWithoutLocations", {"/install", "Installation"},
             Lines({"Instalacja procedur i skryptu potrzebnych do działania aplikacji.",
                    "Instalacja niepowiodła się, sprawdź plik log.", kNoLocations,
                    "Instalacja procedur i skryptu potrzebnych do działania aplikacji.",
                    "Instalacja niepowiodła się, sprawdź plik log.", kNoLocations})}),
    [](const auto& info) { return info.param.name; });

TEST(ConsoleMode, AutoWithPurchasesOnlyExportsFourteenDays) {
  test::ScopedEnv locale("LC_ALL", "C.UTF-8");
  test::ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "Dane");
  test::FixedClock clock(MakeLocalTime(2026, 3, 10, 10, 15));
  std::ostringstream out, err;
  ASSERT_EQ(RunConsoleMode({"/AUTO", "/ZAKUP"}, AppPaths{dir.path()}, clock, out, err), 0);
  std::vector<std::string> lines{kReport};
  for (const char* day : {"02-24", "02-25", "02-26", "02-27", "02-28", "03-01", "03-02", "03-03",
                          "03-04", "03-05", "03-06", "03-07", "03-08", "03-09"}) {
    lines.push_back(std::string("Eksport danych za dzien: 2026-") + day + " Z");
  }
  lines.push_back("Eksport danych zakonczony");
  lines.push_back(kNoLocations);
  EXPECT_EQ(out.str(), Lines(lines));
}

// A clock that stands just before midnight until the program pauses after its first file; then it
// is past midnight.
class MidnightClock : public Clock {
 public:
  LocalTime Now() override { return now_; }
  void Pause(std::chrono::milliseconds) override { now_ = MakeLocalTime(2026, 3, 10, 0, 0, 5); }

 private:
  LocalTime now_ = MakeLocalTime(2026, 3, 9, 23, 59, 50);
};

// The end of the day loop is read anew after each day: a run that passes midnight while it exports
// the day before yesterday still exports yesterday, the day it started on.
TEST(ConsoleMode, RunPassingMidnightAlsoExportsTheDayItStartedOn) {
  test::ScopedEnv locale("LC_ALL", "C.UTF-8");
  test::ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "Dane");
  test::TdsServer server;
  test::SimulatedErp erp(server, {.database = "ERP1", .points_of_sale = {{"0012", "", "", ""}}});
  test::ConfigureFirstLocation(dir.path(), server.DataSource(), "ERP1", "0012", "WYLACZ");
  MidnightClock clock;
  std::ostringstream out, err;
  ASSERT_EQ(RunConsoleMode({"/AUTO1", "/ZAKUP"}, AppPaths{dir.path()}, clock, out, err), 0)
      << err.str();
  EXPECT_THAT(out.str(), ::testing::HasSubstr(Lines({"Eksport danych za dzien: 2026-03-08 Z",
                                                     "Eksport danych za dzien: 2026-03-09 Z",
                                                     "Eksport danych zakonczony"})));
  const auto days = server.CallsOf("IE_KVX_ZAKUPY");
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(std::get<LocalTime>(days[1].params[0].value), MakeLocalTime(2026, 3, 9));
}

// The configuration is reported once, by the command that needs it, and the failure that ends the
// run is also in bledy.txt; commands that do not need it run as usual.
TEST(ConsoleMode, MissingConfigurationIsReportedByTheCommandThatNeedsIt) {
  test::ScopedEnv locale("LC_ALL", "C.UTF-8");
  test::ScopedTempDir dir;  // no Dane/ directory
  test::FixedClock clock(MakeLocalTime(2026, 3, 10));
  for (const char* harmless : {"?", "nic"}) {
    SCOPED_TRACE(harmless);
    std::ostringstream out, err;
    EXPECT_EQ(RunConsoleMode({harmless}, AppPaths{dir.path()}, clock, out, err), 0);
    EXPECT_EQ(out.str(), harmless == std::string("?") ? kHelp : "");
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bledy.txt"));

  // The error is named in the program's words, and says where the directory must be made.
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleMode({"/AUTO", "/KOD_BLEDU"}, AppPaths{dir.path()}, clock, out, err), 1);
  EXPECT_THAT(err.str(), ::testing::StartsWith("Błąd: Niepołączono z plikiem danych: brak katalogu "));
  EXPECT_THAT(err.str(), ::testing::HasSubstr("Utwórz katalog Dane obok programu"));
  const std::string printed = err.str();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Dane"));
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(dir.path() / "bledy.txt"));
  EXPECT_THAT(log, ::testing::StartsWith("2026.03.10 Polecenie /AUTO przerwane. Błąd: "
                                         "Niepołączono z plikiem danych"));
}

TEST(ConsoleMode, ConsoleWithoutNamedEncodingGetsWindows1250) {
  test::ScopedEnv locale("LC_ALL", "C");
  test::ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "Dane");
  test::FixedClock clock(MakeLocalTime(2026, 3, 10));
  std::ostringstream out, err;
  RunConsoleMode({"/AUTOX"}, AppPaths{dir.path()}, clock, out, err);
  EXPECT_EQ(out.str(), "B\xb3\xea" "dna liczba dnie w podanym parametrze\r\n");
}

TEST(Program, HelpFromTheRealExecutableAndTheConfigurationItCreates) {
  test::ScopedTempDir dir;
  const auto exe = test::InstallProgramCopy(dir.path());
  const auto run = test::RunProcess(exe, {"?"}, {{"LC_ALL", "C.UTF-8"},
                                                {"XDG_RUNTIME_DIR", dir.path().string()}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kHelp);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Dane" / "dane.sqlite"));
}

// Started without arguments where no display is reachable (a scheduler, a remote shell), the
// program says what it needs instead of aborting inside the window toolkit.
TEST(Program, WindowModeWithoutADisplayExplainsAndFails) {
  test::ScopedTempDir dir;
  const auto exe = test::InstallProgramCopy(dir.path());
  const auto run = test::RunProcess(exe, {}, {{"LC_ALL", "C.UTF-8"}, {"DISPLAY", ""},
                                              {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Tryb okienkowy wymaga ekranu, a żaden nie jest dostępny.\r\n"
            "Polecenia konsoli: ? (pomoc), /INSTALL, /AUTO.\r\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// An entry that cannot reach its log is said on standard error, once per run, and the run's
// summary counts it: a failure is never silent.
TEST(ConsoleMode, ALogThatCannotBeWrittenIsSaidOnStandardErrorOnce) {
  test::ScopedEnv locale("LC_ALL", "C.UTF-8");
  test::ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "Dane");
  std::filesystem::create_directories(dir.path() / "bledy.txt");  // no file can be appended there
  test::ConfigureFirstLocation(dir.path(), "127.0.0.1," + std::to_string(test::ClosedPort()),
                               "ERP1", "0012", "WYLACZ");
  test::FixedClock clock(MakeLocalTime(2026, 3, 10, 10, 15));
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleMode({"/AUTO1", "/ZAKUP", "/KOD_BLEDU"}, AppPaths{dir.path()}, clock, out,
                           err),
            2);
  const std::string said = err.str();
  EXPECT_THAT(said, ::testing::StartsWith("Nie można zapisać wpisu w "));
  EXPECT_THAT(said, ::testing::HasSubstr("bledy.txt"));
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_THAT(out.str(), ::testing::HasSubstr("wpisy do logów (niezapisane): "));
}

}  // namespace
}  // namespace kvx
