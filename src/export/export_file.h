#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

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

/// One export file in the making: the XML declaration, then the document as it arrives, converted to
/// Windows-1250 on the way and written under a temporary name in the export directory (temp_stem,
/// a random tag and ".tmp", created exclusively, so that no two writers share one). Only Commit()
/// gives the file its final name (replacing a file of that name); without it the temporary file is
/// removed, so no half-written export file is ever left.
class ExportFileWriter {
 public:
  ExportFileWriter(const std::filesystem::path& directory, const std::string& temp_stem);
  ~ExportFileWriter();
  ExportFileWriter(const ExportFileWriter&) = delete;
  ExportFileWriter& operator=(const ExportFileWriter&) = delete;

  void Append(std::string_view utf8);
  void Commit(const std::string& file_name);

 private:
  void Write(const std::string& bytes);

  std::filesystem::path directory_;
  std::filesystem::path temp_path_;
  std::FILE* file_ = nullptr;
  CodeConverter converter_{"UTF-8", kCp1250};
  std::string buffer_;
};

}  // namespace kvx
