/*
 * Writes a version into an executable's bytes and reads it back. SetProgramVersion writes it in
 * two places, the text after the version mark key and the fixed version info, and succeeds if
 * either one is found. VersionResourceOf decodes the fixed info. Both work in place, so the
 * executable's length never changes.
 */
#include "support/program_version.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "common/version_mark.h"
#include "support/test_files.h"

namespace kvx::test {
namespace {

// VS_FIXEDFILEINFO starts with its signature and structure version; the file version's two
// 32-bit words follow, then the product version's, all little-endian.
const std::string kFixedInfoStart("\xBD\x04\xEF\xFE\x00\x00\x01\x00", 8);

std::array<std::uint16_t, 4> VersionNumbers(const std::string& version) {
  std::array<std::uint16_t, 4> numbers{};
  std::size_t at = 0;
  for (auto& number : numbers) {
    const std::size_t end = version.find('.', at);
    number = static_cast<std::uint16_t>(std::stoul(version.substr(at, end - at)));
    at = end + 1;
  }
  return numbers;
}

// Writes little-endian: 0x00010002 becomes the bytes 02 00 01 00. GetWord undoes this by reading
// from the highest byte down.
void PutWord(std::string& bytes, std::size_t at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

std::uint32_t GetWord(const std::string& bytes, std::size_t at) {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(bytes[at + i]);
  return word;
}

bool SetMark(std::string& bytes, const std::string& version) {
  const std::string key = VersionMarkKey();
  const auto at = bytes.find(key);
  if (at == std::string::npos) return false;
  const auto end = bytes.find('\0', at + key.size());
  // The mark's text runs from the key to the next NUL byte. Replacing it in place keeps every
  // later offset, which is why the length must stay the same. The error names the text that was
  // found.
  if (end - at - key.size() != version.size()) {
    throw std::runtime_error("the version must keep the length of " +
                             bytes.substr(at + key.size(), end - at - key.size()));
  }
  bytes.replace(at + key.size(), version.size(), version);
  return true;
}

bool SetFixedInfo(std::string& bytes, const std::string& version) {
  const auto at = bytes.find(kFixedInfoStart);
  if (at == std::string::npos) return false;
  const auto n = VersionNumbers(version);
  const std::uint32_t high = (std::uint32_t{n[0]} << 16) | n[1];
  const std::uint32_t low = (std::uint32_t{n[2]} << 16) | n[3];
  // The file version goes at offsets 8 and 12 after the signature, and the product version at 16
  // and 20.
  for (std::size_t word : {0, 1}) {  // the file version, then the product version
    PutWord(bytes, at + 8 + 8 * word, high);
    PutWord(bytes, at + 12 + 8 * word, low);
  }
  return true;
}

}  // namespace

void SetProgramVersion(std::string& bytes, const std::string& version) {
  const bool mark = SetMark(bytes, version);
  const bool resource = SetFixedInfo(bytes, version);
  if (!mark && !resource) throw std::runtime_error("no version in the program's bytes");
}

std::string VersionResourceOf(const std::filesystem::path& exe) {
  const std::string bytes = ReadFileBytes(exe);
  const auto at = bytes.find(kFixedInfoStart);
  // Both file-version words, bytes 8 to 15 after the signature, must lie within the file.
  if (at == std::string::npos || at + 16 > bytes.size()) return "";
  const std::uint32_t high = GetWord(bytes, at + 8);
  const std::uint32_t low = GetWord(bytes, at + 12);
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
         std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

}  // namespace kvx::test
