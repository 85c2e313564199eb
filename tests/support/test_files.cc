/*
 * File helpers that swallow errors: an unreadable file reads as empty, and a listing returns the
 * names collected so far, sorted and deduplicated by the set.
 */
#include "support/test_files.h"

#include <fstream>
#include <iterator>
#include <set>

#include "common/utf8_path.h"

namespace kvx::test {

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overloads keep a missing directory from throwing; the loop ends at the first
  // error.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(Utf8FromPath(it->path().filename()));
  }
  return {names.begin(), names.end()};
}

}  // namespace kvx::test
