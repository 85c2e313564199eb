/*
 * Starts copies of the real executable and checks which shared libraries each run initialised,
 * read from the dynamic loader's report on standard error. Console commands must initialise none
 * of the window libraries, while window mode must load its module. Window-mode runs use the
 * offscreen platform with the closer preloaded, which prints each shown window's caption and label
 * texts and closes it, so a window's content is compared as plain text. A missing or unloadable
 * module must end the start with exit code 1, one line on standard error and no database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/single_instance.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;

// Every run is killed after this long, so a window left open fails the test instead of hanging it.
const std::chrono::seconds kTimeLimit(30);
// Only the file name is kept, because the loader's report is reduced to file names before any
// comparison.
const std::string kModuleFile = std::filesystem::path(KVX_WINDOW_MODULE_PATH).filename().string();

// The shared libraries a run initialised, by file name, from the dynamic loader's report
// (LD_DEBUG=libs) on standard error.
std::vector<std::string> LoadedLibraries(const std::string& err) {
  std::vector<std::string> libraries;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // The marker is 14 characters long, so the substring after it is the library's path. For
    // example, "calling init: /usr/lib/libQt6Core.so.6" gives "libQt6Core.so.6".
    const auto at = line.find("calling init: ");
    if (at != std::string::npos) {
      libraries.push_back(std::filesystem::path(line.substr(at + 14)).filename().string());
    }
  }
  return libraries;
}

// The window toolkit, the display libraries under it, and the module that brings them.
bool IsWindowLibrary(const std::string& name) {
  // Matching is by prefix, so every versioned file name of a family counts. The module's own name
  // is listed too, since loading it is what would bring the rest.
  for (const char* prefix : {"libQt", "libX", "libxcb", "libGL", "libEGL", "libOpenGL", "libicu",
                             "libfontconfig", "libfreetype", kModuleFile.c_str()}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

TEST(WindowModule, ConsoleCommandsLoadNoWindowLibrary) {
  test::ScopedTempDir dir;
  const auto exe = test::InstallProgramCopy(dir.path());
  for (const char* command : {"?", "/INSTALL", "/AUTO0"}) {
    SCOPED_TRACE(command);
    const auto run = test::RunProcess(exe, {command}, {{"LC_ALL", "C.UTF-8"}, {"LD_DEBUG", "libs"}},
                                      kTimeLimit);
    EXPECT_EQ(run.exit_code, 0);
    const auto libraries = LoadedLibraries(run.err);
    // Finding this library shows the loader's report was read, so an empty list cannot pass the
    // check below by itself.
    EXPECT_THAT(libraries, Contains("libsqlite3.so.0"));
    for (const auto& library : libraries) EXPECT_FALSE(IsWindowLibrary(library)) << library;
  }
}

// A window-mode start of the program installed in dir, whose windows the test closes one by one,
// writing what each showed to standard output.
test::ProcessResult RunWindowMode(const std::filesystem::path& exe) {
  // The preloaded closer ends the run without a user, and the loader's report lets the caller
  // confirm the module was initialised.
  return test::RunProcess(exe, {},
                          {{"LC_ALL", "C.UTF-8"}, {"QT_QPA_PLATFORM", "offscreen"},
                           {"XDG_RUNTIME_DIR", exe.parent_path().string()},
                           {"LD_PRELOAD", KVX_WINDOW_CLOSER_PATH}, {"LD_DEBUG", "libs"}},
                          kTimeLimit);
}

TEST(WindowModule, WindowModeShowsTheMainWindowFromItsModule) {
  test::ScopedTempDir dir;
  const auto exe = test::InstallProgramCopy(dir.path());
  const auto run = RunWindowMode(exe);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "window: Eksport danych Tervo -> KVX v.3.0\n"
            "text: Podłączono do: \\\\dane\\dane.sqlite\n");
  EXPECT_THAT(LoadedLibraries(run.err), Contains(kModuleFile));
}

TEST(WindowModule, SecondInstanceWarningComesFromTheModuleAndCreatesNothing) {
  test::ScopedTempDir dir;
  const auto exe = test::InstallProgramCopy(dir.path());
  // Holding the guard under the program's own name and directory makes the started program find
  // another instance already running.
  const auto guard = SingleInstanceGuard::TryAcquire(kMutexName, dir.path());
  ASSERT_NE(guard, nullptr);
  const auto run = RunWindowMode(exe);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "window: Ostrzeżenie\n"
            "text: Aplikacja Tervo KVX Exporter aktywna.\n"
            "Dopuszczalna tylko jedna instancja aplikacji.\n");
  EXPECT_THAT(LoadedLibraries(run.err), Contains(kModuleFile));
  // The warning comes before the database is created, so a refused second start leaves no data
  // files behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Dane" / "dane.sqlite"));
}

TEST(WindowModule, MissingOrBrokenModuleEndsWithAMessage) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& module)> spoil;
    std::string message;
  } cases[] = {
      {"missing", [](const auto& module) { std::filesystem::remove(module); }, "Brak pliku "},
      {"not a library", [](const auto& module) { std::ofstream(module) << "MZ\x90"; },
       "Nie można załadować modułu "},
      {"without the entry point",
       [](const auto& module) {
         // The closer is a real shared object but not the module, so it loads and lacks the
         // module's entry point.
         std::filesystem::copy_file(KVX_WINDOW_CLOSER_PATH, module,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "Moduł "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir dir;
    const auto exe = test::InstallProgramCopy(dir.path());
    const auto module = dir.path() / kModuleFile;
    c.spoil(module);
    // No closer is preloaded here, because the run must end by itself with its message.
    const auto run = test::RunProcess(
        exe, {}, {{"LC_ALL", "C.UTF-8"}, {"QT_QPA_PLATFORM", "offscreen"}}, kTimeLimit);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, StartsWith("Tryb okienkowy jest niedostępny. " + c.message +
                                    module.string()));
    // The whole message is a single line ending in the module's path.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Dane" / "dane.sqlite"));
  }
}

}  // namespace
}  // namespace kvx
