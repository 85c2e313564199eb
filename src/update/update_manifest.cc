/*
 * Reads and writes the text file list of an update package. The list is a header line, then
 * APLIKACJA, WERSJA and PLATFORMA, then any ZASTEPUJE lines, then one PLIK line per file giving
 * its size, its lowercase SHA-256 hex and its name. Parsing checks the form of each line, then the
 * counts and sizes in UpdateLimits, and throws on the first fault. FormatUpdateManifest writes the
 * same layout, so a valid manifest reads back as it was written.
 */
#include "update/update_manifest.h"

#include <sodium.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "update/program_version.h"

namespace kvx {
namespace {

constexpr std::string_view kHeader = "KVX-PAKIET 1";

// Letter case is changed for ASCII letters only, so the result is the same under any locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
}

bool IsWindowsDeviceName(std::string_view name) {
  // Only the part before the first dot counts: "nul.txt" and "Com1.dll" give NUL and COM1, and
  // both are refused.
  const std::string stem = UpperText(name.substr(0, name.find('.')));
  static const std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (devices.contains(stem)) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

bool IsNameCharacter(char c) {
  // No slash, backslash, colon or space is allowed, so a name can hold no path separator.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

[[noreturn]] void Malformed(const std::string& what) {
  throw std::runtime_error("Niepoprawna lista plików pakietu aktualizacji: " + what + ".");
}

std::string HexDigest(const Sha256Digest& digest) {
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

Sha256Digest DigestFromHex(std::string_view hex) {
  Sha256Digest digest;
  std::size_t length = 0;
  // Only lowercase is accepted, as HexDigest writes it, so each digest has one spelling.
  const bool lower = std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (hex.size() != 64 || !lower ||
      sodium_hex2bin(digest.data(), digest.size(), hex.data(), hex.size(), nullptr, &length,
                     nullptr) != 0 ||
      length != digest.size()) {
    Malformed("skrót SHA-256 \"" + std::string(hex) + "\"");
  }
  return digest;
}

std::uint64_t SizeFromText(std::string_view text) {
  // Nineteen digits stay below 2^64, so the sum below cannot overflow; a leading zero is refused
  // except in "0" itself.
  const bool digits =
      !text.empty() && text.size() <= 19 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      (text.size() == 1 || text[0] != '0');
  if (!digits) Malformed("rozmiar \"" + std::string(text) + "\"");
  std::uint64_t size = 0;
  for (char c : text) size = size * 10 + static_cast<std::uint64_t>(c - '0');
  return size;
}

// Splits the text into lines, each of which must end with LF.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Empty text gives no lines. An empty line, as in "a\n\nb\n", is kept here and refused later by
  // Field or by the header check.
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) Malformed("ostatni wiersz bez końca wiersza");
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The value of a "KEY value" line; the value may hold no control characters.
std::string_view Field(std::string_view line, std::string_view key) {
  // The key must be followed by exactly one space and a value, so "PLIK" alone or "PLIKX 1" is
  // refused.
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') {
    Malformed("oczekiwano wiersza " + std::string(key));
  }
  const std::string_view value = line.substr(key.size() + 1);
  // Tab and CR are control characters, so lines ending in CRLF fail here; spaces inside the value
  // stay allowed.
  if (value.empty() || std::any_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    Malformed("pusta lub niedozwolona wartość " + std::string(key));
  }
  return value;
}

std::string VersionField(std::string_view line, std::string_view key) {
  const std::string_view value = Field(line, key);
  if (!ParseProgramVersion(value)) Malformed("wersja \"" + std::string(value) + "\"");
  return std::string(value);
}

UpdateFile FileFromLine(std::string_view line) {
  // For "PLIK 1024 <64 hex digits> kvx.exe" the size is 1024 and the name is everything after the
  // second space, so a name that holds a space fails IsUpdateFileName.
  std::string_view rest = Field(line, "PLIK");
  const auto size_end = rest.find(' ');
  if (size_end == std::string_view::npos) Malformed("wiersz PLIK bez skrótu");
  const std::uint64_t size = SizeFromText(rest.substr(0, size_end));
  rest.remove_prefix(size_end + 1);
  const auto digest_end = rest.find(' ');
  if (digest_end == std::string_view::npos) Malformed("wiersz PLIK bez nazwy");
  const Sha256Digest digest = DigestFromHex(rest.substr(0, digest_end));
  const std::string_view name = rest.substr(digest_end + 1);
  if (!IsUpdateFileName(name)) {
    throw std::runtime_error("Niedozwolona nazwa pliku w pakiecie aktualizacji: \"" +
                             std::string(name) + "\".");
  }
  return {std::string(name), size, digest};
}

void CheckLimits(const UpdateManifest& manifest, const UpdateLimits& limits) {
  if (manifest.files.empty()) Malformed("brak plików");
  if (manifest.files.size() > limits.max_files) {
    throw std::runtime_error("Pakiet aktualizacji zawiera za dużo plików (" +
                             std::to_string(manifest.files.size()) + ", dopuszczalne " +
                             std::to_string(limits.max_files) + ").");
  }
  std::uint64_t total = 0;
  std::set<std::string> names;
  for (const UpdateFile& file : manifest.files) {
    if (file.size > limits.max_file_size) {
      throw std::runtime_error("Plik " + file.name + " pakietu aktualizacji jest za duży (" +
                               std::to_string(file.size) + " B, dopuszczalne " +
                               std::to_string(limits.max_file_size) + " B).");
    }
    total += file.size;
    // Windows does not tell names apart by letter case.
    if (!names.insert(UpperText(file.name)).second) {
      Malformed("plik " + file.name + " występuje dwa razy");
    }
  }
  if (total > limits.max_total_size) {
    throw std::runtime_error("Pliki pakietu aktualizacji są razem za duże (" +
                             std::to_string(total) + " B, dopuszczalne " +
                             std::to_string(limits.max_total_size) + " B).");
  }
}

}  // namespace

bool IsUpdateFileName(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  if (!std::all_of(name.begin(), name.end(), IsNameCharacter)) return false;
  const char first = name.front();
  // A leading dot, hyphen or underscore is refused, which also rules out "." and "..".
  if (first == '.' || first == '-' || first == '_') return false;
  if (name.back() == '.') return false;
  return !IsWindowsDeviceName(name);
}

bool IsInstallableName(std::string_view name, const std::vector<std::string>& program_own_names) {
  // Windows does not tell names apart by letter case.
  const std::string upper = UpperText(name);
  // A name passes only when it is a valid package name and matches none of the program's own
  // names, compared upper-cased.
  return IsUpdateFileName(name) &&
         std::none_of(program_own_names.begin(), program_own_names.end(),
                      [&](const std::string& own) { return UpperText(own) == upper; });
}

// Writes the fields in the order ParseUpdateManifest expects and checks nothing itself; sizes come
// out without leading zeros and digests in lowercase, as the parser demands.
std::string FormatUpdateManifest(const UpdateManifest& manifest) {
  std::string text = std::string(kHeader) + "\n";
  text += "APLIKACJA " + manifest.application + "\n";
  text += "WERSJA " + manifest.version + "\n";
  text += "PLATFORMA " + manifest.platform + "\n";
  for (const std::string& version : manifest.replaces) text += "ZASTEPUJE " + version + "\n";
  for (const UpdateFile& file : manifest.files) {
    text += "PLIK " + std::to_string(file.size) + " " + HexDigest(file.sha256) + " " + file.name +
            "\n";
  }
  return text;
}

UpdateManifest ParseUpdateManifest(std::string_view text, const UpdateLimits& limits) {
  if (text.size() > limits.max_manifest_size) Malformed("lista jest za długa");
  const std::vector<std::string_view> lines = Lines(text);
  // At least five lines are needed: the header, three fields and one more line, and CheckLimits
  // later requires at least one PLIK line among the rest.
  if (lines.size() < 5 || lines[0] != kHeader) Malformed("nieznany format");
  UpdateManifest manifest;
  manifest.application = Field(lines[1], "APLIKACJA");
  manifest.version = VersionField(lines[2], "WERSJA");
  manifest.platform = Field(lines[3], "PLATFORMA");
  std::size_t i = 4;
  // ZASTEPUJE lines count only directly after PLATFORMA; one that follows a PLIK line is read as a
  // PLIK line and refused.
  for (; i < lines.size() && lines[i].starts_with("ZASTEPUJE "); ++i) {
    manifest.replaces.push_back(VersionField(lines[i], "ZASTEPUJE"));
  }
  for (; i < lines.size(); ++i) {
    manifest.files.push_back(FileFromLine(lines[i]));
    // One file past the limit is enough for CheckLimits to report the count, so the remaining
    // lines are not parsed.
    if (manifest.files.size() > limits.max_files) break;
  }
  CheckLimits(manifest, limits);
  return manifest;
}

std::string UpdateCheckValue(const Sha256Digest& digest) {
  // The encoded length includes a closing NUL, which the resize cuts off: a 32-byte digest becomes
  // 44 characters with padding.
  std::string text(sodium_base64_ENCODED_LEN(digest.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

}  // namespace kvx
