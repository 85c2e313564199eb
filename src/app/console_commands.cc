#include "app/console_commands.h"

#include <cctype>
#include <charconv>
#include <mutex>
#include <stdexcept>

#include "app/dm_glowny.h"
#include "app/run_summary.h"
#include "common/error_log.h"
#include "erp/erp_connection.h"

namespace kvx {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool IsInstallCommand(std::string_view s) { return StartsWithIgnoreCase(s, "INSTALL"); }

struct DayCount {
  enum class Status { kOk, kNotANumber, kReadError } status;
  int value = 0;
};

// The days a run may start from: those a SQL Server datetime holds, which the export procedures
// take. Whole years, so that the count can be checked before any date arithmetic.
constexpr int kFirstYear = 1753;
constexpr int kLastYear = 9999;

// An optional sign and decimal digits; a number that does not fit, or whose first day would leave
// the days the program handles, is a reading error.
DayCount ReadDayCount(std::string_view text, LocalTime today) {
  if (text.empty()) return {DayCount::Status::kOk, 14};
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return {DayCount::Status::kNotANumber};
  for (char c : digits) {
    if (c < '0' || c > '9') return {DayCount::Status::kNotANumber};
  }
  if (text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return {DayCount::Status::kReadError};
  }
  // The price step may run on the first day itself, so it must be a day the program handles; a
  // count beyond any such day is refused before the date arithmetic could overflow.
  constexpr int kMaxDays = (kLastYear - kFirstYear + 1) * 366;
  if (value < -kMaxDays || value > kMaxDays) return {DayCount::Status::kReadError};
  const int year = YearOf(AddDays(today, -value));
  if (year < kFirstYear || year > kLastYear) return {DayCount::Status::kReadError};
  return {DayCount::Status::kOk, value};
}

std::string DayTags(const ExportSelection& s) {
  std::string tags;
  if (s.STAN_MAG) tags += " SM";
  if (s.SPRZEDAZ) tags += " S";
  if (s.ZAKUP) tags += " Z";
  if (s.DOK_SPRZED) tags += " DS";
  if (s.PAYBACK) tags += " PAYBACK";
  return tags;
}

}  // namespace

std::string StripSlash(std::string_view argument) {
  if (!argument.empty() && argument.front() == '/') argument.remove_prefix(1);
  return std::string(argument);
}

void ParseSwitch(std::string_view argument, ExportSelection& selection) {
  const std::string name = StripSlash(argument);
  const std::pair<const char*, bool ExportSelection::*> switches[] = {
      {"ZAKUP", &ExportSelection::ZAKUP},           {"SPRZEDAZ", &ExportSelection::SPRZEDAZ},
      {"STAN_MAG", &ExportSelection::STAN_MAG},     {"DOK_SPRZED", &ExportSelection::DOK_SPRZED},
      {"PAYBACK", &ExportSelection::PAYBACK},       {"CENY_C", &ExportSelection::CENY_C},
      {"CENY_P", &ExportSelection::CENY_P},
  };
  for (const auto& [switch_name, flag] : switches) {
    if (EqualsIgnoreCase(name, switch_name)) selection.*flag = true;
  }
}

bool IsAutoCommand(std::string_view argument) {
  const std::string s = StripSlash(argument);
  return !IsInstallCommand(s) && StartsWithIgnoreCase(s, "AUTO");
}

ConsoleCommands::ConsoleCommands(TdmGlowny& dm, Console& console, ExportSelection selection,
                                 RunFailures& failures)
    : dm_(dm), console_(console), selection_(selection), failures_(failures) {
  dm_.CountFailuresIn(&failures_);
}

void ConsoleCommands::RunCommand(std::string_view argument) {
  const std::string s = StripSlash(argument);
  if (IsInstallCommand(s)) {
    Install();
  } else if (IsAutoCommand(s)) {
    Auto(std::string_view(s).substr(4));
  } else if (s == "?") {
    Help();
  }
}

void ConsoleCommands::Install() {
  console_.Line("Instalacja procedur i skryptu potrzebnych do działania aplikacji.");
  if (dm_.InstallAllLocations(false)) {
    console_.Line("Instalacja zakończona.");
  } else {
    console_.Line("Instalacja niepowiodła się, sprawdź plik log.");
  }
  PrintSummary();
}

void ConsoleCommands::Auto(std::string_view day_count) {
  Clock& clock = dm_.clock();
  const DayCount count = ReadDayCount(day_count, DateOf(clock.Now()));
  if (count.status == DayCount::Status::kNotANumber) {
    console_.Line("Błędna liczba dnie w podanym parametrze");
    return;
  }
  if (count.status == DayCount::Status::kReadError) {
    console_.Line("Błąd podczas odczytu parametru");
    return;
  }
  LocalTime day = AddDays(DateOf(clock.Now()), -count.value);

  // A database that cannot be imported costs only its own locations' new data.
  dm_.ImportAllLocations([&](const std::string& server, const std::string& database,
                             const std::exception& failure) {
    ++failures_.imports;
    console_.Line(ShortProcedureMessage(failure.what()));
    AppendToLog(dm_.Paths().ErrorLog(),
                ImportFailureEntry(clock.Now(), server, database, failure.what()));
  });
  dm_.InstallAllLocations(true);
  console_.Line("Raport do Dravo.");
  dm_.RaportDravoWszystkie();
  // Only the unattended run exports locations at once; the windows go one location at a time.
  parallel_locations_ = dm_.Config().ParallelLocations();

  ExportSelection days_only = selection_;
  days_only.CENY_C = days_only.CENY_P = false;
  // The end of the loop is read anew each time, so a run that passes midnight also exports the
  // day it started on.
  while (DateOf(day) < DateOf(clock.Now())) {
    console_.Line("Eksport danych za dzien: " + FormatShortDate(day) + DayTags(selection_));
    ExportDay(days_only, day);
    day = AddDays(day, 1);
  }

  if (selection_.CENY_C || selection_.CENY_P) {
    console_.Line(std::string("Eksport cen:") + (selection_.CENY_C ? " calosciowy" : "") +
                  (selection_.CENY_P ? " przyrostowy" : ""));
    ExportSelection prices;
    prices.CENY_C = selection_.CENY_C;
    prices.CENY_P = selection_.CENY_P;
    ExportDay(prices, day);
  }
  console_.Line("Eksport danych zakonczony");
  PrintSummary();
}

// A run over no location did nothing: it says so, and how to add the first one.
void ConsoleCommands::PrintSummary() {
  if (!failures_.Any() && dm_.Config().ReadLocations().empty()) {
    console_.Line("Brak lokalizacji w konfiguracji: nie było czego wykonać. Pierwszą lokalizację "
                  "dodaje się w trybie okienkowym (program uruchomiony bez parametrów).");
    return;
  }
  console_.Line(RunSummaryLine(failures_));
}

// A location that fails costs only its own day: its failure is reported as a day's failure, and
// the next location is exported. Locations exported at once report one at a time, each console
// line tagged with the location's ID_PS so that the lines of different locations can be told
// apart.
void ConsoleCommands::ExportDay(const ExportSelection& selection, LocalTime day) {
  Clock& clock = dm_.clock();
  const bool tagged = parallel_locations_ > 1;
  ExportFailurePlace place;
  std::mutex reporting;
  const auto report = [&](const std::exception& e, ExportFailurePlace& where) {
    const std::lock_guard<std::mutex> one_at_a_time(reporting);
    ++failures_.exports;
    const std::string line = ShortProcedureMessage(e.what());
    console_.Line(tagged && !where.id_ps.empty() ? "[" + where.id_ps + "] " + line : line);
    // A scheduler discards the console: the failure also goes to bledy.txt, whole.
    AppendToLog(dm_.Paths().ErrorLog(),
                ExportFailureEntry(clock.Now(), day, where.id_ps, where.kind, e.what()));
    where = {};
  };
  try {
    dm_.RunExport(selection, day, &place, report, parallel_locations_);
  } catch (const std::exception& e) {
    report(e, place);
  }
}

void ConsoleCommands::Help() {
  for (const char* line : {
           "",
           "Parametry:",
           "/AUTO - eksport danych ze zdefiniowanych w konfiguracji lokalizacji",
           "/INSTALL - instalacja procedur i skryptów na bazie potrzebnych do działania aplikacji",
           "",
           "Parametry eksportu automatycznego (jeżeli brak przełącznika to eksportują się "
           "wszystkie dane):",
           "/ZAKUP      - dane zakupowe",
           "/SPRZEDAZ   - sprzedaż",
           "/STAN_MAG   - stany magazynowe",
           "/DOK_SPRZED - dokumenty sprzedaży w podziale na godziny",
           "/PAYBACK    - dane payback",
           "/CENY_C     - ceny towarów całościowy",
           "/CENY_P     - ceny towarów przyrostowy",
           "",
       }) {
    console_.Line(line);
  }
}

}  // namespace kvx
