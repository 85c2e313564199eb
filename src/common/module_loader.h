#pragma once
#include <filesystem>

namespace kvx {

/// A shared library loaded at run time by its full path, with every symbol it uses resolved at
/// once, so that a library built for another program version fails here and not in the middle of
/// its work. Its code stays mapped until the process ends, also after the object is gone: a window
/// toolkit leaves exit handlers and threads behind that still run it.
class LoadedModule {
 public:
  /// Throws std::runtime_error with a Polish message and the system's reason when the file cannot
  /// be loaded (missing, not a library of this platform, a library it needs is missing).
  explicit LoadedModule(const std::filesystem::path& file);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  /// The exported function of that (unmangled) name; throws std::runtime_error when there is none.
  template <typename Function>
  Function* Find(const char* name) const {
    return reinterpret_cast<Function*>(Address(name));
  }

 private:
  void* Address(const char* name) const;

  std::filesystem::path file_;
  void* handle_;
};

}  // namespace kvx
