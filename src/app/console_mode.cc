#include "app/console_mode.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "app/console_commands.h"
#include "app/dm_glowny.h"
#include "common/code_page.h"
#include "common/console.h"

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
    TdmGlowny dm(paths, clock);
    if (!dm.IsConfigOpen()) errors.Line(dm.StartupError());

    ExportSelection selection;
    for (const std::string& argument : args) ParseSwitch(argument, selection);
    if (!selection.Any()) selection = ExportSelection::Default();

    ConsoleCommands commands(dm, console, selection);
    try {
      for (const std::string& argument : args) commands.RunCommand(argument);
    } catch (const std::exception& e) {
      failure = ErrorKind(e) + ": " + e.what();
    }
  }
  if (failure.empty()) return 0;
  errors.Line(failure);
  return 1;
}

void PrintInstanceActive(std::ostream& out) {
  Console console(out, ConsoleEncoding());
  console.Line("Aplikacja Tervo KVX Exporter aktywna.");
  console.Line("Dopuszczalna tylko jedna instancja aplikacji.");
}

}  // namespace kvx
