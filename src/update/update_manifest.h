#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dravo/soap_envelope.h"

namespace kvx {

/// A SHA-256 digest.
using Sha256Digest = std::array<unsigned char, 32>;

/// One file of an update package as its signed manifest names it.
struct UpdateFile {
  std::string name;  ///< a single name in the program's directory
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

/// The signed table of contents of an update package.
struct UpdateManifest {
  std::string application;
  std::string version;  ///< four numbers, as ParseProgramVersion reads them
  std::string platform;
  std::vector<UpdateFile> files;
  /// Newer versions this one may replace: the maker's deliberate rollback. A package never
  /// replaces a newer version that is not listed here.
  std::vector<std::string> replaces;
};

/// The largest package a Dravo answer can carry: the answer holds it in Base64 (4 characters for
/// every 3 bytes) and keeps 1 MiB for the rest of the answer, the file list among it.
inline constexpr std::uint64_t kMaxPackageInAnswer = (kMaxSoapResponseBytes - (1 << 20)) / 4 * 3;

/// What a package may hold at most; checked before anything of it is written.
struct UpdateLimits {
  std::size_t max_files = 64;
  /// Unpacked sizes, as the signed manifest names them (a deflated package holds more than it
  /// weighs).
  std::uint64_t max_file_size = std::uint64_t{256} << 20;
  std::uint64_t max_total_size = std::uint64_t{512} << 20;
  std::size_t max_manifest_size = 64 << 10;
  /// The package itself, as it arrives.
  std::uint64_t max_package_size = kMaxPackageInAnswer;
  /// The archive's central directory, read whole before the signature can be checked: room for
  /// max_files + 2 entries with long names.
  std::uint64_t max_directory_size = 1 << 20;
};

/// A name a package may put in the program's directory: one plain name of letters, digits, ".",
/// "-" and "_", beginning with a letter or a digit, at most 100 characters, not ending in "." and
/// not a device name of Windows (CON, NUL, COM1, ...), with or without an extension. So no
/// separators, drive letters, "..", or names that Windows would read as something else.
bool IsUpdateFileName(std::string_view name);

/// A name an update may put in place in the program's directory: IsUpdateFileName, and none of
/// the names the program keeps for itself there (its data, logs, lock file), in any letter case.
bool IsInstallableName(std::string_view name, const std::vector<std::string>& program_own_names);

/// The manifest as text: a header line, APLIKACJA, WERSJA and PLATFORMA lines, a ZASTEPUJE line
/// per version it may replace, then a PLIK line per file with its size, SHA-256 (hexadecimal) and
/// name; every line ends with LF.
std::string FormatUpdateManifest(const UpdateManifest& manifest);

/// Reads a manifest written by FormatUpdateManifest, strictly: anything else, a version that is not
/// four numbers, a name that IsUpdateFileName refuses, two names that differ only in letter case,
/// or a file count or size over the limits throws with a Polish message.
UpdateManifest ParseUpdateManifest(std::string_view text, const UpdateLimits& limits);

/// The check value of a file as an answer's file list carries it: the Base64 of its SHA-256
/// (44 characters).
std::string UpdateCheckValue(const Sha256Digest& digest);

}  // namespace kvx
