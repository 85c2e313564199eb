/*
 * Builds, checks and parses export file names and writes export files. The writer creates an
 * exclusively opened temporary file and starts it with the XML declaration. It then encodes
 * appended UTF-16 into Windows-1250 through a buffer, and Commit flushes the encoder, closes the
 * file and renames it; a writer destroyed before Commit deletes its file. Every name test for one
 * point of sale goes through the same prefix-and-ID_PS match.
 */
#include "export/export_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "common/new_file.h"
#include "common/utf8_path.h"
#include "export/file_size_signal.h"

namespace kvx {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

// The cast to unsigned char keeps bytes of 0x80 and above, such as UTF-8 letters, from counting as
// control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A name no other writer uses: the stem, a random tag and ".tmp". Together with the exclusive
// creation this keeps two writers (two programs sharing the directory) off each other's files.
std::string UniqueTempName(const std::string& stem) {
  // Each thread seeds its own generator once, so concurrent writers need no lock; %016llx always
  // gives 16 lowercase hex digits, which with the terminator fill the 17-byte tag exactly as
  // IsExportTempFileName expects.
  thread_local std::mt19937_64 random{std::random_device{}()};
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
  return stem + "_" + tag + ".tmp";
}

bool AllOf(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// The kind whose prefix, "_", the ID_PS and "_" begin the name; the rest of the name is left in it.
std::optional<std::size_t> TakeKindAndPoint(std::string_view& name, std::string_view id_ps) {
  // Prefixes are tried in table order and the first full match wins; the "_" after the ID_PS keeps
  // ID "A" from matching a name of point of sale "AB".
  for (std::size_t kind = 0; kind < kExportFilePrefixes.size(); ++kind) {
    const std::string start = std::string(kExportFilePrefixes[kind]) + "_" + std::string(id_ps) + "_";
    if (name.substr(0, start.size()) == start) {
      name.remove_prefix(start.size());
      return kind;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExportFileNameParts> ParseExportFileName(std::string_view name,
                                                       std::string_view id_ps) {
  // The rest must be exactly 8+1+14+4 = 27 characters, with '_' at index 8 and ".xml" from index
  // 23; for ID "A", a name of point of sale "A_B" leaves "B_" plus 27 characters, so it is
  // refused.
  const auto kind = TakeKindAndPoint(name, id_ps);
  // What is left: yyyymmdd_yyyymmddhhnnss.xml
  if (!kind || name.size() != 8 + 1 + 14 + 4 || name[8] != '_' || name.substr(23) != ".xml")
    return std::nullopt;
  const std::string_view day = name.substr(0, 8);
  const std::string_view moment = name.substr(9, 14);
  if (!AllOf(day, &IsDigit) || !AllOf(moment, &IsDigit)) return std::nullopt;
  return ExportFileNameParts{*kind, std::string(day), std::string(moment)};
}

bool IsExportTempFileName(std::string_view name, std::string_view id_ps) {
  // What is left: the writer's tag of 16 hexadecimal digits and ".tmp".
  return TakeKindAndPoint(name, id_ps) && name.size() == 16 + 4 && name.substr(16) == ".tmp" &&
         AllOf(name.substr(0, 16), &IsLowerHex);
}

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
    : directory_(directory), buffer_(new char[kBufferBytes]) {
  FailWritesBeyondFileSizeLimit();
  // Only a name clash (EEXIST) is retried, up to 100 times with a fresh tag; any other failure
  // stops at once, and the last errno goes into the error.
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temp_path_ = directory / PathFromUtf8(UniqueTempName(temp_stem));
    file_ = CreateNewFile(temp_path_);
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    throw std::runtime_error("Nie można utworzyć pliku \"" + Utf8FromPath(temp_path_) +
                             "\": " + std::strerror(errno));
  }
  // The declaration is written straight to the file ahead of anything buffered, so it always comes
  // first.
  Write(kXmlDeclaration.data(), kXmlDeclaration.size());
}

ExportFileWriter::~ExportFileWriter() {
  // A non-null file_ means Commit never finished, so the unfinished temporary file is closed and
  // deleted, with errors ignored.
  if (file_) {
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(temp_path_, ignored);
  }
}

void ExportFileWriter::Append(std::u16string_view utf16) {
  while (!utf16.empty()) {
    if (kBufferBytes - buffered_ < Cp1250Encoder::MaxBytes(1)) Flush();
    // As many units as surely fit in what is left of the buffer.
    const std::size_t units =
        std::min(utf16.size(), kBufferBytes - buffered_ - Cp1250Encoder::MaxBytes(0));
    // encoder_ lives as long as the writer, so whatever it holds back between pieces comes out
    // only through Finish in Commit.
    buffered_ += encoder_.Encode(utf16.substr(0, units), buffer_.get() + buffered_);
    utf16.remove_prefix(units);
  }
}

void ExportFileWriter::Flush() {
  Write(buffer_.get(), buffered_);
  buffered_ = 0;
}

void ExportFileWriter::Write(const char* bytes, std::size_t size) {
  if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) {
    throw std::runtime_error("Błąd zapisu pliku \"" + Utf8FromPath(temp_path_) +
                             "\": " + std::strerror(errno));
  }
}

void ExportFileWriter::Commit(const std::string& file_name) {
  const std::filesystem::path final_path = directory_ / PathFromUtf8(file_name);
  Flush();
  buffered_ = encoder_.Finish(buffer_.get());
  Flush();
  // file_ is cleared before fclose, so the destructor never closes this file again, even when this
  // method throws.
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(temp_path_, ignored);
    throw std::runtime_error("Błąd zapisu pliku \"" + Utf8FromPath(final_path) +
                             "\": " + std::strerror(error));
  }
  std::error_code ec;
  // The rename replaces a file of the final name; its message is copied before the cleanup remove
  // reuses ec.
  std::filesystem::rename(temp_path_, final_path, ec);
  if (ec) {
    const std::string reason = ec.message();
    std::filesystem::remove(temp_path_, ec);
    throw std::runtime_error("Nie można zapisać pliku \"" + Utf8FromPath(final_path) +
                             "\": " + reason);
  }
}

}  // namespace kvx
