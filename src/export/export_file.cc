#include "export/export_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "common/new_file.h"

namespace kvx {

namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A name no other writer uses: the stem, a random tag and ".tmp". Together with the exclusive
// creation this keeps two writers (two programs sharing the directory) off each other's files.
std::string UniqueTempName(const std::string& stem) {
  static std::mt19937_64 random{std::random_device{}()};
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
  return stem + "_" + tag + ".tmp";
}

}  // namespace

void CheckNamePart(const std::string& id_ps) {
  const bool control = std::any_of(id_ps.begin(), id_ps.end(), IsControl);
  if (control || id_ps.find_first_of("/\\") != std::string::npos || id_ps == "." ||
      id_ps == "..") {
    throw std::runtime_error("Niedozwolony identyfikator punktu sprzedaży w nazwie pliku: \"" +
                             id_ps + "\"");
  }
}

std::string MakeExportFileName(const std::string& prefix, const std::string& id_ps, LocalTime day,
                               LocalTime now) {
  CheckNamePart(id_ps);
  return prefix + "_" + id_ps + "_" + FormatDateTime("yyyymmdd", day) + "_" +
         FormatDateTime("yyyymmddhhnnss", now) + ".xml";
}

ExportFileWriter::ExportFileWriter(const std::filesystem::path& directory,
                                   const std::string& temp_stem)
    : directory_(directory) {
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temp_path_ = directory / UniqueTempName(temp_stem);
    file_ = CreateNewFile(temp_path_);
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    throw std::runtime_error("Nie można utworzyć pliku \"" + temp_path_.string() +
                             "\": " + std::strerror(errno));
  }
  buffer_.reserve(1 << 16);
  Write(std::string(kXmlDeclaration));
}

ExportFileWriter::~ExportFileWriter() {
  if (file_) {
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(temp_path_, ignored);
  }
}

void ExportFileWriter::Append(std::string_view utf8) {
  buffer_.clear();
  converter_.Feed(utf8, buffer_);
  Write(buffer_);
}

void ExportFileWriter::Write(const std::string& bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    throw std::runtime_error("Błąd zapisu pliku \"" + temp_path_.string() +
                             "\": " + std::strerror(errno));
  }
}

void ExportFileWriter::Commit(const std::string& file_name) {
  const std::filesystem::path final_path = directory_ / file_name;
  buffer_.clear();
  converter_.Finish(buffer_);
  Write(buffer_);
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(temp_path_, ignored);
    throw std::runtime_error("Błąd zapisu pliku \"" + final_path.string() +
                             "\": " + std::strerror(error));
  }
  std::error_code ec;
  std::filesystem::rename(temp_path_, final_path, ec);
  if (ec) {
    const std::string reason = ec.message();
    std::filesystem::remove(temp_path_, ec);
    throw std::runtime_error("Nie można zapisać pliku \"" + final_path.string() + "\": " + reason);
  }
}

}  // namespace kvx
