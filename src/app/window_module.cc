/*
 * Loads the window-mode module from beside the executable and looks up its entry point, turning
 * any failure into one message that says window mode is unavailable.
 */
#include "app/window_module.h"

#include <stdexcept>
#include <string>

namespace kvx {
namespace {

std::filesystem::path ExistingModuleFile(const std::filesystem::path& exe_dir) {
  const std::filesystem::path file = exe_dir / KVX_WINDOW_MODULE_FILE;
  if (!std::filesystem::exists(file)) {
    const std::u8string name = file.u8string();
    throw std::runtime_error("Brak pliku " + std::string(name.begin(), name.end()) + ".");
  }
  return file;
}

}  // namespace

std::string WindowModuleFileName() { return KVX_WINDOW_MODULE_FILE; }

// library_ is declared before entry_, so it is loaded before entry_ is looked up in it; the
// function-try-block catches errors from both steps.
WindowModule::WindowModule(const std::filesystem::path& exe_dir) try
    : library_(ExistingModuleFile(exe_dir)),
      entry_(library_.Find<WindowModeEntry>(kWindowModeEntry)) {
} catch (const std::exception& e) {
  throw std::runtime_error(std::string("Tryb okienkowy jest niedostępny. ") + e.what());
}

}  // namespace kvx
