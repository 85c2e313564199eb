#include <iostream>
#include <string>
#include <vector>

#include "app/console_mode.h"
#include "app/dm_glowny.h"
#include "common/code_page.h"
#include "common/display.h"
#include "common/single_instance.h"
#include "ui/windowed_mode.h"

// The version mark GetFileVersionString finds in this executable.
extern "C" [[gnu::used]] const char kvx_file_version_mark[] = "\x01KVX-FILE-VERSION\x02" "3.0.0.0";

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty() && !kvx::WindowDisplayAvailable()) {
      kvx::PrintNoDisplay(std::cerr);
      return 1;
    }
    const kvx::AppPaths paths = kvx::AppPaths::FromExecutable();
    kvx::SystemClock clock;
    const auto guard = kvx::SingleInstanceGuard::TryAcquire(kvx::kMutexName, paths.exe_dir);
    if (!guard) {
      if (args.empty()) {
        kvx::ShowSecondInstanceWarning(argc, argv);
      } else {
        kvx::ReportInstanceActive(args, paths, clock, std::cout);
      }
      return 0;
    }
    if (!args.empty()) return kvx::RunConsoleMode(args, paths, clock, std::cout, std::cerr);

    kvx::TdmGlowny dm(paths, clock);
    return kvx::RunWindowedMode(argc, argv, dm.IsConfigOpen(), dm.StartupError());
  } catch (const std::exception& e) {
    std::cerr << kvx::Utf8ToEncoding(e.what(), kvx::ConsoleEncoding()) << "\r\n";
    return 1;
  } catch (...) {
    std::cerr << "Nieznany błąd\r\n";
    return 1;
  }
}
