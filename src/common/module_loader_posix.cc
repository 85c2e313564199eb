/*
 * Loads a shared library with dlopen and looks up its functions with dlsym, turning each failure
 * into a std::runtime_error with a Polish message.
 */
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "common/module_loader.h"

namespace kvx {
namespace {

// The loader's reason, without the file name it often starts with.
std::string LoadError(const std::filesystem::path& file) {
  // dlerror is read right after the failed dlopen, because a later dl call would replace its text.
  std::string reason = dlerror();
  const std::string prefix = file.string() + ": ";
  if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
  return reason;
}

}  // namespace

LoadedModule::LoadedModule(const std::filesystem::path& file)
    : file_(file), handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  if (!handle_) {
    throw std::runtime_error("Nie można załadować modułu " + file.string() + ": " + LoadError(file));
  }
}

LoadedModule::~LoadedModule() { dlclose(handle_); }

void* LoadedModule::Address(const char* name) const {
  void* address = dlsym(handle_, name);
  if (!address) {
    throw std::runtime_error("Moduł " + file_.string() + " nie zawiera funkcji " + name + ".");
  }
  return address;
}

}  // namespace kvx
