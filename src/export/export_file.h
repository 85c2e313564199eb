#pragma once
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tuple>

#include "common/code_page.h"
#include "common/date_time.h"

namespace kvx {

/// The declaration every export file starts with.
inline constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="Windows-1250"?>)";

/// Refuses an ID_PS that is not a single name: a path separator ("/", "\\"), a control character
/// (it would break a remote name or a log line), or the whole name "." or "..". Dots inside a name
/// ("A..B") are fine. Throws std::runtime_error naming the value.
void CheckNamePart(const std::string& id_ps);

/// prefix_IDPS_yyyymmdd_yyyymmddhhnnss.xml: the export day (its time ignored), then the moment of
/// making.
std::string MakeExportFileName(const std::string& prefix, const std::string& id_ps, LocalTime day,
                               LocalTime now);

/// The file name prefixes of the export kinds, in the order one export call makes them.
inline constexpr std::array<std::string_view, 6> kExportFilePrefixes = {
    "KVX_SM", "KVX_SPRZ", "KVX_ZAK", "KVX_DS", "KVX_PAYBACK", "KVX_CE"};

/// What a name made by MakeExportFileName says: the kind (its place in kExportFilePrefixes), the
/// day ("yyyymmdd") and the moment of making ("yyyymmddhhnnss").
struct ExportFileNameParts {
  std::size_t kind = 0;
  std::string day;
  std::string moment;

  /// Oldest first: by the moment of making, then in the order of one call.
  bool operator<(const ExportFileNameParts& other) const {
    return std::tie(moment, kind, day) < std::tie(other.moment, other.kind, other.day);
  }
};

/// The parts of an export file name of the point of sale id_ps; nothing for any other name (also
/// one of another point of sale whose ID_PS begins with id_ps and "_").
std::optional<ExportFileNameParts> ParseExportFileName(std::string_view name,
                                                       std::string_view id_ps);

/// Whether the name is that of an ExportFileWriter's temporary file for the point of sale id_ps.
bool IsExportTempFileName(std::string_view name, std::string_view id_ps);

/// One export file in the making: the XML declaration, then the document as it arrives (UTF-16, as
/// the driver reads it), converted to Windows-1250 on the way and written under a temporary name in
/// the export directory (temp_stem, a random tag and ".tmp", created exclusively, so that no two
/// writers share one). Only Commit() gives the file its final name (replacing a file of that name);
/// without it the temporary file is removed, so no half-written export file is ever left.
class ExportFileWriter {
 public:
  ExportFileWriter(const std::filesystem::path& directory, const std::string& temp_stem);
  ~ExportFileWriter();
  ExportFileWriter(const ExportFileWriter&) = delete;
  ExportFileWriter& operator=(const ExportFileWriter&) = delete;

  /// A piece of the document; a surrogate pair may be split between pieces.
  void Append(std::u16string_view utf16);
  void Commit(const std::string& file_name);

 private:
  void Write(const char* bytes, std::size_t size);
  void Flush();

  std::filesystem::path directory_;
  std::filesystem::path temp_path_;
  std::FILE* file_ = nullptr;
  Cp1250Encoder encoder_;
  // Encoded bytes gather here and reach the file in large writes.
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
};

}  // namespace kvx
