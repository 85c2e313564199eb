#include <algorithm>
#include <fstream>
#include <vector>

#include "common/helpers.h"
#include "common/version_mark.h"

// A Linux executable has no version resource: the program carries a mark (version_mark.h) instead,
// which this finds in the file.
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

// The mark's text follows the key and ends with a NUL; a version is far shorter than this.
constexpr std::size_t kMaxVersionText = 64;

bool GetFileVersionString(const std::filesystem::path& file, std::string& version) {
  version.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // The file is read in chunks, keeping only what a mark that spans two chunks needs: an executable
  // may be tens of megabytes.
  const std::string key = VersionMarkKey();
  std::vector<char> chunk(1 << 16);
  std::string window;
  std::size_t at = std::string::npos;
  for (bool more = true; more;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    more = in.gcount() > 0;
    window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    at = window.find(key);
    if (at != std::string::npos) {
      if (!more || window.size() >= at + key.size() + kMaxVersionText) break;
      window.erase(0, at);
    } else if (window.size() >= key.size()) {
      window.erase(0, window.size() - key.size() + 1);
    }
  }
  if (at == std::string::npos) return false;
  std::string text = window.substr(at + key.size(), kMaxVersionText);
  text.resize(std::min(text.find('\0'), text.size()));
  std::erase(text, ' ');
  std::replace(text.begin(), text.end(), ',', '.');
  if (!IsFourNumberVersion(text)) return false;
  version = text;
  return true;
}

}  // namespace kvx
