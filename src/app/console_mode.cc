#include "app/console_mode.h"

#include <cctype>

#include "app/console_commands.h"
#include "app/dm_glowny.h"
#include "app/run_summary.h"
#include "common/app_exception.h"
#include "erp/odbc_error.h"
#include "common/code_page.h"
#include "common/console.h"
#include "common/error_log.h"
#include "common/utf8_path.h"

namespace kvx {
namespace {

// The kind of an error as the program names it, never a type name of the language.
std::string ErrorKind(const std::exception& e) {
  if (dynamic_cast<const EWyjatek*>(&e) != nullptr) return "EWyjatek";
  if (dynamic_cast<const OdbcError*>(&e) != nullptr) return "Błąd bazy danych";
  return "Błąd";
}

bool AsksForHonestExitCode(const std::vector<std::string>& args) {
  for (const std::string& argument : args) {
    std::string name = StripSlash(argument);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == kHonestExitCodeSwitch) return true;
  }
  return false;
}

}  // namespace

int RunConsoleMode(const std::vector<std::string>& args, const AppPaths& paths, Clock& clock,
                   std::ostream& out, std::ostream& err) {
  const std::string encoding = ConsoleEncoding();
  Console console(out, encoding);
  Console errors(err, encoding);
  std::string failure;
  RunFailures failures;
  // A scheduler discards the console, but not always standard error: an entry that cannot reach
  // its log is said there, once per run, and counted in the summary.
  SetLogFailureHandler([&](const std::filesystem::path& log, const std::string& reason) {
    if (failures.logs++ == 0) {
      errors.Line("Nie można zapisać wpisu w " + Utf8FromPath(log) + ": " + reason +
                  ". Dalsze takie błędy nie będą zgłaszane.");
    }
  });
  struct ForgetHandler {
    ~ForgetHandler() { SetLogFailureHandler({}); }
  } forget_handler;
  {
    // A configuration that could not be opened is reported by the first command that needs it.
    TdmGlowny dm(paths, clock);

    ExportSelection selection;
    for (const std::string& argument : args) ParseSwitch(argument, selection);
    if (!selection.Any()) selection = ExportSelection::Default();

    ConsoleCommands commands(dm, console, selection, failures);
    std::string command;
    try {
      for (const std::string& argument : args) {
        command = argument;
        commands.RunCommand(argument);
      }
    } catch (const std::exception& e) {
      failure = ErrorKind(e) + ": " + e.what();
      AppendToLog(paths.ErrorLog(), CommandFailureEntry(clock.Now(), command, e.what()));
    }
  }
  if (!failure.empty()) {
    errors.Line(failure);
    return kExitNotStarted;
  }
  // Export and delivery failures leave the exit code at 0 unless the caller asks otherwise: scripts
  // written for the plain code rely on it.
  if (failures.Any() && AsksForHonestExitCode(args)) return kExitPartlyFailed;
  return kExitDone;
}

int ReportInstanceActive(const std::vector<std::string>& args, const AppPaths& paths,
                         Clock& clock, std::ostream& out) {
  Console console(out, ConsoleEncoding());
  console.Line("Aplikacja Tervo KVX Exporter aktywna.");
  console.Line("Dopuszczalna tylko jedna instancja aplikacji.");
  for (const std::string& argument : args) {
    if (!IsAutoCommand(argument)) continue;
    AppendToLog(paths.ErrorLog(), SecondInstanceEntry(clock.Now(), argument));
    break;
  }
  return AsksForHonestExitCode(args) ? kExitNotStarted : kExitDone;
}

void ReportLockFailure(const std::string& message, const AppPaths& paths, Clock& clock,
                       std::ostream& err) {
  Console(err, ConsoleEncoding()).Line(message);
  AppendToLog(paths.ErrorLog(), LockFailureEntry(clock.Now(), message));
}

void PrintNoDisplay(std::ostream& err) {
  Console console(err, ConsoleEncoding());
  console.Line("Tryb okienkowy wymaga ekranu, a żaden nie jest dostępny.");
  console.Line("Polecenia konsoli: ? (pomoc), /INSTALL, /AUTO.");
}

}  // namespace kvx
