/*
 * Reads the last bytes of an archive and checks every end-of-central-directory record found there,
 * and the ZIP64 end record such a record points to, against limits on entry count and directory
 * size. Little decodes the format's little-endian fields, ReadAt fetches byte ranges, and Bounds
 * holds the two limits and throws when a record goes over either.
 */
#include "update/zip_directory_bounds.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/utf8_path.h"

namespace kvx {
namespace {

// Record layouts of the ZIP format (APPNOTE 4.3.14 to 4.3.16).
constexpr std::string_view kEndMagic("PK\x05\x06", 4);
constexpr std::string_view kZip64LocatorMagic("PK\x06\x07", 4);
constexpr std::string_view kZip64EndMagic("PK\x06\x06", 4);
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
// The end record with the longest comment, and the ZIP64 locator before it: where libzip looks.
constexpr std::uint64_t kTailSize = kEndSize + 0xFFFF + kZip64LocatorSize;

// The loop runs from the last byte down, shifting each one in: bytes 0x34 0x12 give 0x1234.
std::uint64_t Little(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

[[noreturn]] void Damaged(const std::string& what) {
  throw std::runtime_error("Pakiet aktualizacji jest uszkodzony: " + what + ".");
}

std::string ReadAt(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
  std::string bytes(size, '\0');
  // Clears any earlier failure or end-of-file state, which would otherwise make the seek and read
  // fail.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    Damaged("nie można odczytać końca archiwum");
  }
  return bytes;
}

class Bounds {
 public:
  Bounds(std::uint64_t max_entries, std::uint64_t max_directory_bytes)
      : max_entries_(max_entries), max_directory_bytes_(max_directory_bytes) {}

  void Check(std::uint64_t entries, std::uint64_t directory_bytes) const {
    if (entries > max_entries_) {
      throw std::runtime_error("Pakiet aktualizacji zawiera za dużo plików (" +
                               std::to_string(entries) + " wpisów archiwum, dopuszczalne " +
                               std::to_string(max_entries_) + ").");
    }
    if (directory_bytes > max_directory_bytes_) {
      throw std::runtime_error("Spis zawartości pakietu aktualizacji jest za duży (" +
                               std::to_string(directory_bytes) + " B, dopuszczalne " +
                               std::to_string(max_directory_bytes_) + " B).");
    }
  }

 private:
  std::uint64_t max_entries_;
  std::uint64_t max_directory_bytes_;
};

// The ZIP64 end record a locator points to.
void CheckZip64End(std::ifstream& in, std::uint64_t file_size, std::string_view locator,
                   const Bounds& bounds) {
  const std::uint64_t offset = Little(locator, 8, 8);
  // Tested in this order so the subtraction cannot wrap below zero.
  if (offset > file_size || file_size - offset < kZip64EndSize) Damaged("błędny rekord ZIP64");
  const std::string end = ReadAt(in, offset, kZip64EndSize);
  if (!end.starts_with(kZip64EndMagic)) Damaged("błędny rekord ZIP64");
  // Fields at 24 and 40 are the entries on this disk and the directory size; 418 then checks the
  // total entry count at 32 alone.
  bounds.Check(Little(end, 24, 8), Little(end, 40, 8));
  bounds.Check(Little(end, 32, 8), 0);
}

}  // namespace

void CheckZipDirectoryBounds(const std::filesystem::path& file, std::uint64_t max_entries,
                             std::uint64_t max_directory_bytes) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) Damaged("nie można otworzyć pliku " + Utf8FromPath(file));
  const std::uint64_t file_size = static_cast<std::uint64_t>(in.tellg());
  const std::uint64_t tail_start = file_size > kTailSize ? file_size - kTailSize : 0;
  const std::string tail = ReadAt(in, tail_start, file_size - tail_start);
  const Bounds bounds(max_entries, max_directory_bytes);
  // Every signature found is tried, overlapping ones too; a candidate too close to the end to hold
  // a whole record ends the loop, and so would every later one.
  for (std::size_t at = tail.find(kEndMagic); at != std::string::npos && at + kEndSize <= tail.size();
       at = tail.find(kEndMagic, at + 1)) {
    // libzip takes only the records of a single-disk archive.
    const std::string_view end = std::string_view(tail).substr(at, kEndSize);
    // Both disk numbers must be 0, and the entries on this disk must equal the total.
    if (Little(end, 4, 4) != 0 || Little(end, 8, 2) != Little(end, 10, 2)) continue;
    const bool zip64 =
        at >= kZip64LocatorSize &&
        tail.compare(at - kZip64LocatorSize, kZip64LocatorMagic.size(), kZip64LocatorMagic) == 0;
    if (!zip64) {
      bounds.Check(Little(end, 10, 2), Little(end, 12, 4));
      continue;
    }
    // All ones in a field of the old record mean "in the ZIP64 record".
    const std::uint64_t entries = Little(end, 10, 2);
    const std::uint64_t directory_bytes = Little(end, 12, 4);
    // A field of all ones is passed as 0, so only the ZIP64 record's real value is checked: 0xFFFF
    // entries here pass, and CheckZip64End reads the count itself.
    bounds.Check(entries == 0xFFFF ? 0 : entries,
                 directory_bytes == 0xFFFFFFFF ? 0 : directory_bytes);
    CheckZip64End(in, file_size,
                  std::string_view(tail).substr(at - kZip64LocatorSize, kZip64LocatorSize), bounds);
  }
}

}  // namespace kvx
