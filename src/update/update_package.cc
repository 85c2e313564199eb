/*
 * Opens a ZIP update package and accepts it only after checking it end to end, then writes its
 * files out on request. The constructor keeps a fixed order: the directory bounds check runs
 * before libzip reads anything, the archive is opened and indexed by raw entry name, the signature
 * is verified before the manifest is parsed, and each listed file is then matched against its
 * entry. ExtractTo relies on that index and manifest, streaming each entry into a new file while
 * counting and hashing its bytes.
 */
#include "update/update_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/new_file.h"
#include "common/utf8_path.h"
#include "update/package_source.h"
#include "update/zip_directory_bounds.h"

namespace kvx {
namespace {

// The file type bits of a Unix mode as ZIP archives made on Unix keep it.
constexpr std::uint32_t kFileTypeMask = 0170000;
// The type sits in the upper 16 bits of the external attributes; masked with kFileTypeMask, a
// regular file gives exactly this value.
constexpr std::uint32_t kRegularFile = 0100000;

[[noreturn]] void Damaged(const std::string& what) {
  throw std::runtime_error("Pakiet aktualizacji jest uszkodzony: " + what + ".");
}

// Closes the entry on every way out, thrown exceptions included.
struct ZipFile {
  zip_file_t* file;
  ~ZipFile() {
    if (file != nullptr) zip_fclose(file);
  }
};

// ExtractTo closes the file itself on success to see the result and then sets it to null, so this
// destructor only closes it when an exception leaves early.
struct OutputFile {
  std::FILE* file;
  ~OutputFile() {
    if (file != nullptr) std::fclose(file);
  }
};

std::string ArchiveError(zip_t* archive) { return zip_strerror(archive); }

// Reads an entry whole, refusing one longer than max_size.
std::string ReadSmallEntry(zip_t* archive, zip_uint64_t index, std::size_t max_size) {
  ZipFile entry{zip_fopen_index(archive, index, 0)};
  if (entry.file == nullptr) Damaged(ArchiveError(archive));
  // One byte more than allowed, so an entry longer than max_size is seen: with max_size 64, a
  // 65-byte entry brings length to 65 and is refused. While length stays at or below max_size,
  // each read still has at least one byte of room.
  std::string bytes(max_size + 1, '\0');
  std::size_t length = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.file, bytes.data() + length, bytes.size() - length);
    if (n < 0) Damaged(zip_file_strerror(entry.file));
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
    if (length > max_size) Damaged("wpis listy plików lub podpisu jest za długi");
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace

// zip_discard closes the archive without writing anything back to it.
struct UpdatePackage::Archive {
  zip_t* zip = nullptr;
  std::map<std::string, zip_uint64_t> entries;  ///< name to index
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

UpdatePackage::UpdatePackage(const std::filesystem::path& file, const UpdatePublicKey& key,
                             const UpdateLimits& limits)
    : archive_(std::make_unique<Archive>()) {
  // The manifest, the signature and the files: nothing else may make libzip spend memory.
  CheckZipDirectoryBounds(file, limits.max_files + 2, limits.max_directory_size);
  // If the open fails, the source stays the caller's and is freed here; the error text is copied
  // before zip_error_fini releases it.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = PackageFileSource(file, &error);
  if (source != nullptr) {
    archive_->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive_->zip == nullptr) zip_source_free(source);
  }
  if (archive_->zip == nullptr) {
    const std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    Damaged(message);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
  // The two extra entries are the manifest and its signature; a negative count is libzip's error.
  if (count < 0 || static_cast<zip_uint64_t>(count) > limits.max_files + 2) {
    throw std::runtime_error("Pakiet aktualizacji zawiera za dużo plików.");
  }
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    // Raw names are compared byte for byte with the manifest's names, with no re-encoding by
    // libzip.
    const char* name = zip_get_name(archive_->zip, i, ZIP_FL_ENC_RAW);
    if (name == nullptr) Damaged(ArchiveError(archive_->zip));
    // Unique names keep index_of unambiguous and let the entry count prove later that nothing is
    // left over.
    if (!archive_->entries.emplace(name, i).second) {
      Damaged(std::string("wpis ") + name + " występuje dwa razy");
    }
  }
  const auto index_of = [&](const std::string& name) {
    const auto found = archive_->entries.find(name);
    if (found == archive_->entries.end()) Damaged("brak wpisu " + name);
    return found->second;
  };

  const std::string manifest =
      ReadSmallEntry(archive_->zip, index_of(kManifestEntry), limits.max_manifest_size);
  const std::string signature_bytes =
      ReadSmallEntry(archive_->zip, index_of(kSignatureEntry), crypto_sign_BYTES);
  UpdateSignature signature{};
  // A signature of the wrong length is refused with the same message as one that does not verify;
  // the raw manifest bytes are checked before ParseUpdateManifest ever sees them.
  const bool sized = signature_bytes.size() == signature.size();
  if (sized) std::copy(signature_bytes.begin(), signature_bytes.end(), signature.begin());
  if (!sized || !IsSignedBy(manifest, signature, key)) {
    throw std::runtime_error(
        "Pakiet aktualizacji nie ma ważnego podpisu producenta aplikacji i został odrzucony.");
  }
  manifest_ = ParseUpdateManifest(manifest, limits);

  for (const UpdateFile& expected : manifest_.files) {
    const zip_uint64_t index = index_of(expected.name);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_->zip, index, 0, &system, &attributes) != 0) {
      Damaged(ArchiveError(archive_->zip));
    }
    // A type of 0 (no Unix mode recorded) passes; any other type, such as a link or a directory,
    // is refused.
    const std::uint32_t type = (attributes >> 16) & kFileTypeMask;
    if (system == ZIP_OPSYS_UNIX && type != 0 && type != kRegularFile) {
      Damaged("wpis " + expected.name + " nie jest zwykłym plikiem");
    }
    zip_stat_t stat;
    if (zip_stat_index(archive_->zip, index, 0, &stat) != 0) Damaged(ArchiveError(archive_->zip));
    // The size must be known and equal the signed one; ExtractTo still counts the bytes, as the
    // archive's own size can lie.
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size != expected.size) {
      throw std::runtime_error("Plik " + expected.name +
                               " pakietu aktualizacji nie zgadza się z podpisaną listą plików.");
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
        stat.encryption_method != ZIP_EM_NONE) {
      Damaged("wpis " + expected.name + " jest zaszyfrowany");
    }
  }
  // Every manifest name was found, the names are distinct, and none can be one of the two special
  // entries, so any entry beyond those makes the count larger.
  if (archive_->entries.size() != manifest_.files.size() + 2) {
    Damaged("zawiera wpisy spoza podpisanej listy plików");
  }
}

UpdatePackage::~UpdatePackage() = default;

void UpdatePackage::ExtractTo(const std::filesystem::path& dir) const {
  // One 64 KiB buffer, reused for every file.
  std::vector<char> buffer(1 << 16);
  for (const UpdateFile& expected : manifest_.files) {
    const std::string mismatch =
        "Plik " + expected.name + " pakietu aktualizacji nie zgadza się z podpisaną listą plików.";
    // at() finds each name, because the constructor already looked up every manifest file in this
    // map.
    ZipFile entry{zip_fopen_index(archive_->zip, archive_->entries.at(expected.name), 0)};
    if (entry.file == nullptr) Damaged(ArchiveError(archive_->zip));
    const std::filesystem::path target = dir / PathFromUtf8(expected.name);
    OutputFile out{CreateNewFile(target)};
    if (out.file == nullptr) {
      throw std::runtime_error("Nie można utworzyć pliku " + Utf8FromPath(target) + ".");
    }
    Sha256 hash;
    std::uint64_t written = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(entry.file, buffer.data(), buffer.size());
      if (n < 0) Damaged(zip_file_strerror(entry.file));
      if (n == 0) break;
      written += static_cast<std::uint64_t>(n);
      // The archive's own sizes are not trusted: a crafted entry may unpack to far more.
      if (written > expected.size) throw std::runtime_error(mismatch);
      hash.Add({buffer.data(), static_cast<std::size_t>(n)});
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.file) !=
          static_cast<std::size_t>(n)) {
        throw std::runtime_error("Nie można zapisać pliku " + Utf8FromPath(target) + ".");
      }
    }
    // Buffered write errors may show up only at close, so its result is checked; nulling the
    // handle stops the destructor from closing it a second time.
    const int closed = std::fclose(out.file);
    out.file = nullptr;
    if (closed != 0) {
      throw std::runtime_error("Nie można zapisać pliku " + Utf8FromPath(target) + ".");
    }
    // The size check catches an entry shorter than signed; the hash catches the same length with
    // other bytes.
    if (written != expected.size || hash.Finish() != expected.sha256) {
      throw std::runtime_error(mismatch);
    }
  }
}

}  // namespace kvx
