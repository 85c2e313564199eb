#include "common/helpers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/version_mark.h"

namespace kvx {
namespace {

// Four plain decimal numbers joined by ".", each fitting 16 bits.
bool IsFourNumberVersion(const std::string& text) {
  int parts = 0;
  std::size_t digits = 0;
  long value = 0;
  for (char c : text + ".") {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (++digits > 5 || value > 65535) return false;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
      value = 0;
    } else {
      return false;
    }
  }
  return parts == 4;
}

}  // namespace

bool GetFileVersionString(const std::filesystem::path& file, std::string& version) {
  version.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string key = VersionMarkKey();
  auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
  if (at == bytes.end()) return false;
  at += static_cast<std::ptrdiff_t>(key.size());
  std::string text(at, std::find(at, bytes.end(), '\0'));
  std::erase(text, ' ');
  std::replace(text.begin(), text.end(), ',', '.');
  if (!IsFourNumberVersion(text)) return false;
  version = text;
  return true;
}

bool IsVersionXPOrLater(unsigned major, unsigned minor) {
  return major > 5 || (major == 5 && minor > 0);
}

}  // namespace kvx
