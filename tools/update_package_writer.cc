/*
 * Writes update package archives with libzip and builds signed packages from a directory of files.
 * WritePackageArchive stores the manifest entry, then the signature entry, then each payload entry
 * from memory or from a file, recording a Unix mode for each. BuildUpdatePackage collects the
 * directory's plain files, sorts them by name, hashes each with DescribeFile, checks the formatted
 * manifest against the limits, signs it, writes the archive and deletes it again if it is larger
 * than the limit allows.
 */
#include "update_package_writer.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "common/utf8_path.h"
#include "update/update_package.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Discards the unfinished archive if anything throws before zip_close succeeds; setting zip to
// nullptr afterwards stops the destructor from discarding a written archive.
struct Writer {
  zip_t* zip;
  ~Writer() {
    if (zip != nullptr) zip_discard(zip);
  }
};

void Add(zip_t* zip, const std::string& name, zip_source_t* source, std::uint32_t mode,
         const std::string& comment = {}) {
  // A null source is checked here so callers can pass the result of a zip_source_* call directly.
  if (source == nullptr) throw std::runtime_error(zip_strerror(zip));
  const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip does not take the source when adding fails, so it is freed here.
    zip_source_free(source);
    throw std::runtime_error(name + ": " + zip_strerror(zip));
  }
  // The Unix mode goes in the upper 16 bits; for example 0100644 is a regular file with rw-r--r--
  // permissions.
  zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                   mode << 16);
  if (!comment.empty() &&
      zip_file_set_comment(zip, static_cast<zip_uint64_t>(index), comment.data(),
                           static_cast<zip_uint16_t>(comment.size()), 0) != 0) {
    throw std::runtime_error(name + ": " + zip_strerror(zip));
  }
}

}  // namespace

std::string SignatureBytes(const UpdateSignature& signature) {
  return std::string(signature.begin(), signature.end());
}

void WritePackageArchive(const fs::path& out, std::string_view manifest, std::string_view signature,
                         const std::vector<PackageEntry>& entries) {
  int error = 0;
  Writer writer{zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error)};
  if (writer.zip == nullptr) throw std::runtime_error("Cannot create " + Utf8FromPath(out));
  // Buffer sources with freep 0 are neither copied nor freed, and libzip reads them at zip_close,
  // so manifest, signature and entry bytes must outlive this function.
  Add(writer.zip, kManifestEntry, zip_source_buffer(writer.zip, manifest.data(), manifest.size(), 0),
      0100644);
  Add(writer.zip, kSignatureEntry,
      zip_source_buffer(writer.zip, signature.data(), signature.size(), 0), 0100644);
  for (const PackageEntry& entry : entries) {
    zip_source_t* source =
        entry.file.empty()
            ? zip_source_buffer(writer.zip, entry.bytes.data(), entry.bytes.size(), 0)
            : zip_source_file(writer.zip, entry.file.c_str(), 0, -1);
    Add(writer.zip, entry.name, source, entry.unix_mode, entry.comment);
  }
  if (zip_close(writer.zip) != 0) {
    throw std::runtime_error("Cannot write " + Utf8FromPath(out) + ": " + zip_strerror(writer.zip));
  }
  // Set only after a successful close, so the destructor discards a failed archive instead.
  writer.zip = nullptr;
}

UpdateFile DescribeFile(const fs::path& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + Utf8FromPath(file));
  Sha256 hash;
  std::vector<char> buffer(1 << 16);
  std::uint64_t size = 0;
  // The final partial read fails but still sets gcount, so it is hashed too; a 100000-byte file is
  // read as 65536 then 34464 bytes.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    hash.Add({buffer.data(), static_cast<std::size_t>(in.gcount())});
    size += static_cast<std::uint64_t>(in.gcount());
  }
  return {name, size, hash.Finish()};
}

UpdateManifest BuildUpdatePackage(const fs::path& dir, const std::string& version,
                                  const std::string& platform, const UpdateSecretKey& key,
                                  const fs::path& out, const std::vector<std::string>& replaces,
                                  const UpdateLimits& limits) {
  UpdateManifest manifest{"TervoKVXExporter", version, platform, {}, replaces};
  std::vector<PackageEntry> entries;
  for (const fs::directory_entry& item : fs::directory_iterator(dir)) {
    const std::string name = Utf8FromPath(item.path().filename());
    // is_regular_file follows links, so the is_symlink test is needed to refuse a link pointing at
    // a regular file.
    if (!item.is_regular_file() || item.is_symlink()) {
      throw std::runtime_error(Utf8FromPath(item.path()) + " is not a plain file");
    }
    if (!IsUpdateFileName(name)) throw std::runtime_error("Not a name a package may carry: " + name);
    // Any owner execute bit makes the entry 0755, otherwise 0644.
    const bool executable = (item.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
    entries.push_back({name, {}, item.path(), executable ? 0100755u : 0100644u});
  }
  // Directory iteration order is unspecified; sorting keeps the manifest and archive order the
  // same on every build.
  std::sort(entries.begin(), entries.end(),
            [](const PackageEntry& a, const PackageEntry& b) { return a.name < b.name; });
  for (const PackageEntry& entry : entries) manifest.files.push_back(DescribeFile(entry.file, entry.name));
  // The same checks the program makes, so that a package it would refuse is never made.
  const std::string text = FormatUpdateManifest(manifest);
  // The parsed result is discarded; only the throw matters.
  ParseUpdateManifest(text, limits);
  WritePackageArchive(out, text, SignatureBytes(SignBytes(text, key)), entries);
  const std::uint64_t size = fs::file_size(out);
  // The size is known only after writing, so an oversized archive is removed before the error is
  // thrown.
  if (size > limits.max_package_size) {
    fs::remove(out);
    throw std::runtime_error(
        "Pakiet ma " + std::to_string(size) + " B, a odpowiedź Dravo (najwyżej " +
        std::to_string(kMaxSoapResponseBytes) + " B) zmieści zapisany w Base64 pakiet najwyżej " +
        std::to_string(limits.max_package_size) + " B.");
  }
  return manifest;
}

}  // namespace kvx
