/*
 * Loads a module with LoadLibraryExW, pins it so that it stays loaded, and finds its functions
 * with GetProcAddress. Each failure becomes a std::runtime_error with a Polish message. Load
 * failures also carry the system's own message, converted to UTF-8.
 */
#include <windows.h>

#include <stdexcept>
#include <string>

#include "common/module_loader.h"

namespace kvx {
namespace {

std::string Utf8(const std::filesystem::path& file) {
  // The u8string bytes are copied into a plain std::string, so paths with Polish letters stay
  // UTF-8 whatever the code page is.
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates the text buffer itself, and it is freed with LocalFree once copied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When the system has no message for the code, the number itself is shown.
  if (length == 0) return "błąd systemu " + std::to_string(error);
  const std::wstring wide(text, length);
  LocalFree(text);
  // The first call only measures the UTF-8 length, and the second converts into a buffer of
  // exactly that size.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
  // System messages end with CR LF, which is stripped so that the text fits inside one sentence.
  return utf8;
}

}  // namespace

// The libraries the module needs are looked for beside it first. Pinning keeps its code loaded
// after FreeLibrary, for the toolkit's exit handlers and threads.
LoadedModule::LoadedModule(const std::filesystem::path& file)
    : file_(file),
      handle_(LoadLibraryExW(file.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
  if (!handle_) {
    // GetLastError is read at once, before any other call can overwrite it.
    throw std::runtime_error("Nie można załadować modułu " + Utf8(file) + ": " +
                             SystemMessage(GetLastError()));
  }
  HMODULE pinned = nullptr;
  // The pin's result is ignored; if pinning fails, FreeLibrary in the destructor may unload the
  // code.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, file.wstring().c_str(), &pinned);
}

LoadedModule::~LoadedModule() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* LoadedModule::Address(const char* name) const {
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (!address) {
    throw std::runtime_error("Moduł " + Utf8(file_) + " nie zawiera funkcji " + name + ".");
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace kvx
