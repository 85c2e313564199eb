#include "app/console_mode.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "app/console_commands.h"
#include "app/dm_glowny.h"
#include "common/code_page.h"
#include "common/console.h"
#include "common/error_log.h"

namespace kvx {
namespace {

std::string ErrorKind(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : typeid(e).name();
}

}  // namespace

int RunConsoleMode(const std::vector<std::string>& args, const AppPaths& paths, Clock& clock,
                   std::ostream& out, std::ostream& err) {
  const std::string encoding = ConsoleEncoding();
  Console console(out, encoding);
  Console errors(err, encoding);
  std::string failure;
  {
    // A configuration that could not be opened is reported by the first command that needs it.
    TdmGlowny dm(paths, clock);

    ExportSelection selection;
    for (const std::string& argument : args) ParseSwitch(argument, selection);
    if (!selection.Any()) selection = ExportSelection::Default();

    ConsoleCommands commands(dm, console, selection);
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
  if (failure.empty()) return 0;
  errors.Line(failure);
  return 1;
}

void ReportInstanceActive(const std::vector<std::string>& args, const AppPaths& paths,
                          Clock& clock, std::ostream& out) {
  Console console(out, ConsoleEncoding());
  console.Line("Aplikacja Tervo KVX Exporter aktywna.");
  console.Line("Dopuszczalna tylko jedna instancja aplikacji.");
  for (const std::string& argument : args) {
    if (!IsAutoCommand(argument)) continue;
    AppendToLog(paths.ErrorLog(), SecondInstanceEntry(clock.Now(), argument));
    break;
  }
}

void PrintNoDisplay(std::ostream& err) {
  Console console(err, ConsoleEncoding());
  console.Line("Tryb okienkowy wymaga ekranu, a żaden nie jest dostępny.");
  console.Line("Polecenia konsoli: ? (pomoc), /INSTALL, /AUTO.");
}

}  // namespace kvx
