#pragma once
#include <filesystem>
#include <string>

#include "common/module_loader.h"

namespace kvx {

class TdmGlowny;

/// What window mode receives from the executable. The window module runs in this process against
/// the executable's own core code (the executable exports it), so the windows work on this data
/// module (configuration, ERP connection, FTP client) and there is one copy of every core state.
struct WindowModeStart {
  int* argc;
  char** argv;
  /// Null when another instance runs: the module then only shows the warning about it.
  TdmGlowny* dm;
};

/// The module's one entry point, exported unmangled under kWindowModeEntry: runs window mode (or
/// the warning) to its end and returns the exit code. Errors escape as exceptions.
using WindowModeEntry = int(const WindowModeStart& start);
inline constexpr char kWindowModeEntry[] = "KvxTrybOkienkowy";

/// The module's file name beside the executable.
std::string WindowModuleFileName();

/// The window module beside the executable. Loaded only in window mode, so that the console never
/// maps the window toolkit.
class WindowModule {
 public:
  /// Throws std::runtime_error with a Polish message when the module is missing or unusable.
  explicit WindowModule(const std::filesystem::path& exe_dir);

  int Run(const WindowModeStart& start) const { return entry_(start); }

 private:
  LoadedModule library_;
  WindowModeEntry* entry_;
};

}  // namespace kvx
