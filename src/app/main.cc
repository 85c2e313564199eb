/*
 * Entry point that chooses between console mode, which runs when arguments are given, and window
 * mode, which runs from a separately loaded module when there are none. Before either, it tries to
 * take a single-instance guard. Only the process that holds the guard makes program files private,
 * tidies up after an update and gets a data module; a second process only reports that an instance
 * is active. Errors that escape are written to standard error in the console's encoding and give
 * exit code 1.
 */
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/console_mode.h"
#include "app/dm_glowny.h"
#include "app/run_summary.h"
#include "app/window_module.h"
#include "common/code_page.h"
#include "common/display.h"
#include "common/private_files.h"
#include "common/single_instance.h"
#include "common/standard_streams.h"
#include "export/file_size_signal.h"
#include "update/update_tidy.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  kvx::PrepareStandardStreams();
  // From the first byte written, logs included: a file-size limit fails a write, never the run.
  kvx::FailWritesBeyondFileSizeLimit();
  try {
    // No arguments means window mode is wanted, and without a display the toolkit would abort, so
    // the run stops here with a message instead.
    if (args.empty() && !kvx::WindowDisplayAvailable()) {
      kvx::PrintNoDisplay(std::cerr);
      return 1;
    }
    const kvx::AppPaths paths = kvx::AppPaths::FromExecutable();
    kvx::SystemClock clock;
    std::unique_ptr<kvx::SingleInstanceGuard> guard;
    try {
      guard = kvx::SingleInstanceGuard::TryAcquire(kvx::kMutexName, paths.exe_dir);
    } catch (const std::exception& e) {
      kvx::ReportLockFailure(e.what(), paths, clock, std::cerr);
      return kvx::kExitNotStarted;
    }
    if (guard) {
      kvx::MakeProgramFilesPrivate(paths, clock.Now());
      kvx::TidyUpAfterUpdate(paths, clock);
    }
    if (!args.empty()) {
      if (!guard) {
        return kvx::ReportInstanceActive(args, paths, clock, std::cout);
      }
      return kvx::RunConsoleMode(args, paths, clock, std::cout, std::cerr);
    }

    // Loaded before anything is created, so that a missing module leaves no trace.
    const kvx::WindowModule windows(paths.exe_dir);
    kvx::LeaveConsole();
    if (!guard) {
      windows.Run({&argc, argv, nullptr});
      return 0;
    }
    kvx::TdmGlowny dm(paths, clock);
    return windows.Run({&argc, argv, &dm});
  } catch (const std::exception& e) {
    std::cerr << kvx::Utf8ToEncoding(e.what(), kvx::ConsoleEncoding()) << "\r\n";
    return 1;
  } catch (...) {
    std::cerr << "Nieznany błąd\r\n";
    return 1;
  }
}
