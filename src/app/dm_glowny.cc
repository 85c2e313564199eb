/*
 * Holds the resources every console and window operation goes through: the ERP connection, an FTP
 * client that checks hosts against the known-hosts file, the package update work and the
 * configuration store with its location table. The configuration opens only when the data
 * directory exists and the store constructs without throwing; otherwise the reason is kept in
 * startup_error_ and each later Config() or Locations() call throws it. Each operation builds a
 * fresh ExportContext or DravoContext. When CountFailuresIn was called, those contexts share its
 * failure tally and one delivery memory. The destructor keeps a copy of a changed configuration
 * and logs a failure to do so rather than throwing.
 */
#include "app/dm_glowny.h"

#include <filesystem>
#include <stdexcept>

#include "app/window_module.h"
#include "common/error_log.h"
#include "common/helpers.h"
#include "common/utf8_path.h"
#include "dravo/dravo_report.h"
#include "dravo/dravo_update.h"
#include "locations/location_import.h"
#include "erp/procedure_installer.h"
#include "locations/install_all_locations.h"
#include "export/export_run.h"
#include "sql/procedure_script.h"
#include "update/package_update_work.h"
#include "update/program_own_names.h"
#include "update/update_key.h"

namespace kvx {

TdmGlowny::TdmGlowny(AppPaths paths, Clock& clock)
    : paths_(std::move(paths)),
      clock_(clock),
      erp_(paths_),
      ftp_(FtpWaits{}, FtpTrust{.known_hosts = paths_.KnownHostsFile()}) {
  update_work_ = std::make_unique<PackageUpdateWork>(
      UpdateTarget{paths_.exe_dir, Utf8FromPath(RunningExecutable().filename()),
                   {WindowModuleFileName()}, ProgramOwnNames(paths_)},
      TrustedUpdateKey());
  // The error_code overload keeps is_directory from throwing; an unreadable path counts as no
  // directory.
  std::error_code absent;
  const std::filesystem::path data_dir = paths_.DataFile().parent_path();
  if (!std::filesystem::is_directory(data_dir, absent)) {
    // The program creates its configuration file, never the directory it lives in.
    startup_error_ = "brak katalogu " + Utf8FromPath(data_dir) +
                     ". Utwórz katalog Dane obok programu i uruchom go ponownie.";
    // Leaves config_ and locations_ empty, so the first command that needs the configuration
    // reports this text.
    return;
  }
  try {
    config_ = std::make_unique<ConfigStore>(paths_.DataFile());
    // Cells the store cannot read are written to the error log as configuration notes, with the
    // time taken from clock_.
    config_->ReportUnreadableCellsTo([this](const std::string& message) {
      AppendToLog(paths_.ErrorLog(), ConfigNoteEntry(clock_.Now(), message));
    });
    locations_ = std::make_unique<LocationTable>(*config_);
  } catch (const std::exception& e) {
    startup_error_ = e.what();
  }
}

// The configuration is one file: a copy of it is kept after every run that changed it.
TdmGlowny::~TdmGlowny() {
  if (!config_) return;
  // A destructor must not let the exception escape, so a failed copy becomes a log entry.
  try {
    config_->KeepCopyIfChanged();
  } catch (const std::exception& e) {
    AppendToLog(paths_.ErrorLog(),
                ConfigNoteEntry(clock_.Now(), std::string("Nie udało się zapisać kopii pliku "
                                                          "konfiguracji: ") + e.what()));
  }
}

ConfigStore& TdmGlowny::Config() {
  // For example, a missing directory gives "Niepołączono z plikiem danych: brak katalogu …".
  if (!config_) throw std::runtime_error("Niepołączono z plikiem danych: " + startup_error_);
  return *config_;
}

LocationTable& TdmGlowny::Locations() {
  // Called only for its check, so that an unopened configuration throws before the table is used.
  Config();
  return *locations_;
}

ExportContext TdmGlowny::MakeExportContext(std::function<void()> process_messages) {
  ExportContext context{erp_, Locations(), ftp_, paths_, clock_, std::move(process_messages)};
  // failures_ is null until CountFailuresIn, so outside a counted run the context gets no tally.
  context.failures = failures_;
  // Only a counted run replaces the context's own delivery memory with the shared one, so every
  // export of the run sees the same deliveries.
  if (run_deliveries_) context.deliveries = run_deliveries_;
  return context;
}

void TdmGlowny::ImportAllLocations(const ImportFailureHandler& on_failure) {
  kvx::ImportAllLocations(erp_, Locations(), Config(), on_failure);
}

bool TdmGlowny::InstallAllLocations(bool only_when_needed) {
  ProcedureInstaller installer(erp_, paths_, clock_, ProcedureScript());
  int failed = 0;
  const bool installed =
      kvx::InstallAllLocations(installer, Locations(), only_when_needed, &failed);
  // The count reported through failed is added only when a tally is set; the return value stays
  // the installer's.
  if (failures_) failures_->installations += failed;
  return installed;
}

void TdmGlowny::RunExport(const ExportSelection& selection, LocalTime day,
                          ExportFailurePlace* failure_place,
                          std::function<void(const std::exception&, ExportFailurePlace&)>
                              on_location_failure,
                          int parallel_locations) {
  ExportContext context = MakeExportContext();
  context.failure_place = failure_place;
  context.on_location_failure = std::move(on_location_failure);
  context.parallel_locations = parallel_locations;
  kvx::RunExport(context, selection, day);
}

DravoContext TdmGlowny::MakeDravoContext(std::function<void()> process_messages) {
  // The version the program reports is that of the running executable; reading it scans the file.
  if (!app_version_) {
    std::string version;
    // The version is read at most once per module, and a failed read is cached as an empty
    // version, so it is not retried.
    try {
      GetFileVersionString(RunningExecutable(), version);
    } catch (const std::exception&) {
      // Then the report names no version, as for an executable without one.
    }
    app_version_ = version;
  }
  return DravoContext{MakeExportContext(std::move(process_messages)), Config(), *app_version_,
                      update_work_.get()};
}

void TdmGlowny::RaportDravoWszystkie() {
  DravoContext context = MakeDravoContext();
  kvx::RaportDravoWszystkie(context);
}

bool TdmGlowny::RaportDravo(const ExportLocation& location, const std::string& address,
                            std::function<void()> process_messages) {
  DravoContext context = MakeDravoContext(std::move(process_messages));
  return kvx::RaportDravo(context, location, address);
}

void TdmGlowny::SprawdzAktualizacje(const ExportLocation& location, const std::string& address,
                                    UpdateDialogs& dialogs,
                                    std::function<void()> process_messages) {
  DravoContext context = MakeDravoContext(std::move(process_messages));
  kvx::SprawdzAktualizacje(context, dialogs, location, address);
}

}  // namespace kvx
