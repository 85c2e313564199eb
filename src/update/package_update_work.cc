/*
 * Fetches, checks and installs an update package as one work run against the Dravo client. Perform
 * downloads into a size-capped file in a fresh staging directory and opens the package with the
 * producer key and limits. It then checks the answer's file list, the application, platform,
 * version, reserved names and version order before extracting. The files are swapped into the
 * installation only after the extracted program reports the manifest's version, and staging is
 * removed however the work ends.
 */
#include "update/package_update_work.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "common/helpers.h"
#include "common/new_file.h"
#include "common/platform_name.h"
#include "common/utf8_path.h"
#include "dravo/package_file_list.h"
#include "dravo/tdm_dravo.h"
#include "erp/erp_connection.h"
#include "update/installation_swap.h"
#include "update/program_version.h"
#include "update/update_package.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Inside the staging directory, apart from every name a package may carry.
constexpr const char* kPackageFile = "_pakiet.zip";

// Writes the package to a file, refusing to grow it past a limit: the answer decides its size.
class CappedFileBuffer : public std::streambuf {
 public:
  CappedFileBuffer(const fs::path& file, std::uint64_t limit)
      : file_(CreateNewFile(file)), path_(file), limit_(limit) {
    if (file_ == nullptr) {
      throw std::runtime_error("Nie można utworzyć pliku " + Utf8FromPath(file) + ".");
    }
  }
  // Closes the file when Close was never reached, as when the download throws; the partial file is
  // left for the staging cleanup.
  ~CappedFileBuffer() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  std::uint64_t Size() const { return size_; }
  void Close() {
    const int result = std::fclose(file_);
    file_ = nullptr;
    // fclose flushes stdio's buffer, so a late write error surfaces here. file_ is already null,
    // so the destructor does not close it a second time.
    if (result != 0) throw std::runtime_error("Nie można zapisać pliku " + Utf8FromPath(path_) + ".");
  }

 protected:
  // No put area is ever set, so every byte passes through here or through overflow, and the count
  // and the cap see all of them.
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    size_ += static_cast<std::uint64_t>(count);
    // The cap is checked before writing: with limit 100 and 60 bytes written, a further 50 raises
    // size to 110 and throws, and none of the 50 is written.
    if (size_ > limit_) {
      throw std::runtime_error("Pakiet aktualizacji przekracza dopuszczalny rozmiar (" +
                               std::to_string(limit_) + " B).");
    }
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), file_) !=
        static_cast<std::size_t>(count)) {
      throw std::runtime_error("Nie można zapisać pliku " + Utf8FromPath(path_) + ".");
    }
    return count;
  }
  int_type overflow(int_type c) override {
    // An end-of-file flush request is not a byte, so it succeeds.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::FILE* file_;
  fs::path path_;
  std::uint64_t limit_;
  std::uint64_t size_ = 0;
};

// Removes the staging directory however the work ends; a file Windows still holds stays for
// the next start.
struct StagingCleanup {
  const UpdateDirs& dirs;
  ~StagingCleanup() { RemoveStaging(dirs); }
};

// The answer's file list ("PLIK": names and check values) must name exactly the signed files.
void CheckFileList(const std::vector<PackageFileEntry>& listed, const UpdateManifest& manifest) {
  const auto mismatch = [] {
    return std::runtime_error(
        "Lista plików w odpowiedzi Dravo nie zgadza się z pakietem aktualizacji.");
  };
  if (listed.size() != manifest.files.size()) throw mismatch();
  for (const UpdateFile& file : manifest.files) {
    const std::string check_value = UpdateCheckValue(file.sha256);
    const auto same = [&](const PackageFileEntry& entry) {
      return entry.name == file.name && entry.check_value == check_value;
    };
    // Example: a listed {a, a} against a manifest {a, b} has the right size but fails, because a
    // is counted twice.
    if (std::count_if(listed.begin(), listed.end(), same) != 1) throw mismatch();
  }
}

}  // namespace

PackageUpdateWork::PackageUpdateWork(UpdateTarget target, std::optional<UpdatePublicKey> key,
                                     UpdateLimits limits)
    : target_(std::move(target)), key_(key), limits_(limits) {}

bool PackageUpdateWork::Perform(TdmDRAVO& client) {
  // Without a key every package is refused before anything is fetched or staging is touched.
  if (!key_) {
    throw std::runtime_error(
        "Aktualizacja odrzucona: ta kopia aplikacji została zbudowana bez klucza producenta do "
        "sprawdzania pakietów aktualizacji i nie przyjmuje żadnego pakietu.");
  }
  const std::string wanted = client.NajnowszaWersja();
  if (wanted.empty()) throw std::runtime_error("Dravo nie wskazało wersji aplikacji do pobrania.");
  // The reserved names double as the journal's forbidden names, so a replayed journal is held to
  // the same rule as the package.
  const UpdateDirs dirs{target_.program_dir, target_.reserved};
  PrepareStaging(dirs);
  // Declared after PrepareStaging, so every later exit, thrown or returned, removes staging,
  // including after a successful swap.
  const StagingCleanup cleanup{dirs};
  const fs::path package_file = dirs.Staging() / kPackageFile;
  Download(client, package_file);

  client.Postep("Sprawdzanie pakietu aktualizacji.");
  const UpdatePackage package(package_file, *key_, limits_);
  const UpdateManifest& manifest = package.Manifest();
  CheckFileList(ReadPackageFileList(client.Polaczenie()), manifest);
  // These manifest checks run before extraction, so a refused package leaves nothing in staging
  // but the package file.
  CheckAgainstInstallation(manifest, wanted);
  CheckNotOlder(manifest, client.WersjaAplikacji());
  package.ExtractTo(dirs.Staging());
  std::string staged_version;
  GetFileVersionString(dirs.Staging() / PathFromUtf8(target_.program), staged_version);
  // The version read from the extracted program file must equal the manifest's.
  if (staged_version != manifest.version) {
    throw std::runtime_error("Program w pakiecie aktualizacji ma wersję \"" + staged_version +
                             "\" zamiast " + manifest.version + ".");
  }

  client.Postep("Instalowanie nowej wersji aplikacji.");
  std::vector<std::string> names;
  for (const UpdateFile& file : manifest.files) names.push_back(file.name);
  // Passes the names in manifest order. A failing step puts the old files back and throws.
  SwapIntoInstallation(dirs, names);
  return true;
}

void PackageUpdateWork::Download(TdmDRAVO& client, const fs::path& package) const {
  CappedFileBuffer buffer(package, limits_.max_package_size);
  std::ostream stream(&buffer);
  // With badbit in the mask, the stream rethrows the buffer's own exception, size-cap message
  // included, instead of only setting badbit.
  stream.exceptions(std::ios::badbit);
  std::string komunikat;
  if (!client.WywolajDravo(DravoTask::AKT, &stream, komunikat)) {
    throw std::runtime_error("Dravo nie wydało pakietu aktualizacji: " + komunikat);
  }
  buffer.Close();
  // Checked after Close, so the count describes a written and closed file; an empty answer carries
  // no package.
  if (buffer.Size() == 0) {
    throw std::runtime_error("Odpowiedź Dravo nie zawiera pakietu aktualizacji.");
  }
}

void PackageUpdateWork::CheckAgainstInstallation(const UpdateManifest& manifest,
                                                 const std::string& wanted) const {
  if (manifest.application != ApplicationName) {
    throw std::runtime_error("Pakiet aktualizacji jest przeznaczony dla aplikacji " +
                             manifest.application + ".");
  }
  if (manifest.platform != PlatformName()) {
    throw std::runtime_error("Pakiet aktualizacji jest przeznaczony dla platformy " +
                             manifest.platform + ", a aplikacja działa na " + PlatformName() +
                             ".");
  }
  if (manifest.version != wanted) {
    throw std::runtime_error("Pakiet aktualizacji zawiera wersję " + manifest.version +
                             ", a Dravo wskazało wersję " + wanted + ".");
  }
  const auto carries = [&](const std::string& name) {
    return std::any_of(manifest.files.begin(), manifest.files.end(),
                       [&](const UpdateFile& file) { return file.name == name; });
  };
  if (!carries(target_.program)) {
    throw std::runtime_error("Pakiet aktualizacji nie zawiera programu " + target_.program + ".");
  }
  for (const UpdateFile& file : manifest.files) {
    if (!IsInstallableName(file.name, target_.reserved)) {
      throw std::runtime_error("Pakiet aktualizacji nie może zastąpić pliku " + file.name +
                               " należącego do danych aplikacji.");
    }
  }
  for (const std::string& companion : target_.companions) {
    // A companion missing from the installation may be missing from the package too; one that is
    // present must be carried with the program.
    if (fs::exists(target_.program_dir / PathFromUtf8(companion)) && !carries(companion)) {
      throw std::runtime_error("Pakiet aktualizacji nie zawiera pliku " + companion +
                               ", który musi zostać wymieniony razem z programem.");
    }
  }
}

// Whether to update is Dravo's decision; but an older package, signed long ago, may replace the
// running version only where its signed manifest says so.
void PackageUpdateWork::CheckNotOlder(const UpdateManifest& manifest,
                                      const std::string& running) const {
  const std::optional<ProgramVersion> current = ParseProgramVersion(running);
  if (!current) {
    throw std::runtime_error("Nie można ustalić wersji działającej aplikacji (\"" + running +
                             "\"), więc pakiet aktualizacji nie może zostać sprawdzony.");
  }
  // The same or a newer version passes. An unparsable manifest version is an empty optional, which
  // compares below any version, so it must be allowed by replaces.
  if (ParseProgramVersion(manifest.version) >= current) return;
  const auto names_running = [&](const std::string& version) {
    return ParseProgramVersion(version) == current;
  };
  // An older package installs only when one of its replaces entries parses to the running version;
  // an unparsable entry never matches.
  if (std::none_of(manifest.replaces.begin(), manifest.replaces.end(), names_running)) {
    throw std::runtime_error("Pakiet aktualizacji zawiera wersję " + manifest.version +
                             ", starszą niż działająca wersja " + running +
                             ", i nie pozwala jej zastąpić.");
  }
}

}  // namespace kvx
