#include "temp_dir.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kvx::test {

// create_directory fails on an existing name, so a new directory is surely this object's own.
ScopedTempDir::ScopedTempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() / ("kvx-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(path_, ec)) return;
  }
  throw std::runtime_error("Nie można utworzyć katalogu tymczasowego");
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kvx::test
