/*
 * Captures an installation directory as a map from relative "/"-separated paths to file bytes, and
 * writes such a map back.
 */
#include "support/installation_files.h"

#include <fstream>

#include "common/utf8_path.h"
#include "support/test_files.h"

namespace kvx::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> InstallationSnapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (auto item = fs::recursive_directory_iterator(dir); item != fs::recursive_directory_iterator();
       ++item) {
    const std::string name = item->path().filename().string();
    // Skips the update's directories and, through disable_recursion_pending, everything below
    // them. A regular file with one of these names is skipped too.
    if (name == "_AKTUALIZACJA" || name == "_AKTUALIZACJA_KOPIA") {
      item.disable_recursion_pending();
      continue;
    }
    if (item->is_regular_file()) {
      files[fs::relative(item->path(), dir).generic_string()] = ReadFileBytes(item->path());
    }
  }
  return files;
}

void WriteFiles(const fs::path& dir, const std::map<std::string, std::string>& files) {
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) {
    // Only dir itself is created. Each name is converted from UTF-8 into a native path.
    std::ofstream(dir / PathFromUtf8(name), std::ios::binary) << bytes;
  }
}

}  // namespace kvx::test
