#pragma once
#include <memory>
#include <optional>
#include <string>

#include "common/app_paths.h"
#include "export/export_selection.h"
#include "common/clock.h"
#include "config/config_store.h"
#include "config/location_table.h"
#include "dravo/dravo_context.h"
#include "erp/erp_connection.h"
#include "export/export_context.h"
#include "export/ftp_client.h"
#include "locations/location_import.h"

namespace kvx {

/// The main data module: owns the configuration file and the shared resources every operation
/// works through. One per process.
class TdmGlowny {
 public:
  /// Opens the configuration file. A failure does not stop the creation: it is kept in
  /// StartupError() and every later use of the configuration raises.
  TdmGlowny(AppPaths paths, Clock& clock);
  ~TdmGlowny();

  const AppPaths& Paths() const { return paths_; }
  Clock& clock() { return clock_; }
  bool IsConfigOpen() const { return config_ != nullptr; }
  const std::string& StartupError() const { return startup_error_; }
  ConfigStore& Config();
  LocationTable& Locations();
  ErpConnection& Erp() { return erp_; }
  FtpClient& Ftp() { return ftp_; }
  /// What the export operations need; process_messages may be empty.
  ExportContext MakeExportContext(std::function<void()> process_messages = {});

  /// Imports the points of sale of every configured ERP database. A database that fails is handed
  /// to on_failure and the walk goes on; without a handler errors escape.
  void ImportAllLocations(const ImportFailureHandler& on_failure = {});
  /// Installs the procedure set into every location's database; the result of the last one.
  bool InstallAllLocations(bool only_when_needed);
  /// Exports one day for every location, on up to parallel_locations at once; a failure notes
  /// where in failure_place, when given (or in the place of the location's worker). With
  /// on_location_failure a failed location is handed to it and the next one is exported.
  void RunExport(const ExportSelection& selection, LocalTime day,
                 ExportFailurePlace* failure_place = nullptr,
                 std::function<void(const std::exception&, ExportFailurePlace&)>
                     on_location_failure = {},
                 int parallel_locations = 1);

  /// The Dravo report cycle of /AUTO; its failures go to bledy_Dravo.txt.
  void RaportDravoWszystkie();
  /// Reports one location to Dravo ("Eksport z DRAVO"), performing the answer's scheduled
  /// exports; returns the update flag. Errors propagate.
  bool RaportDravo(const ExportLocation& location, const std::string& address,
                   std::function<void()> process_messages = {});
  /// The update check behind "Aktualizuj".
  void SprawdzAktualizacje(const ExportLocation& location, const std::string& address,
                           UpdateDialogs& dialogs, std::function<void()> process_messages = {});
  /// From now on, failures of every operation are counted in *failures (a console run's tally),
  /// and the operations' exports share one delivery memory: they are one run.
  void CountFailuresIn(RunFailures* failures) {
    failures_ = failures;
    run_deliveries_ = failures ? std::make_shared<DeliveryMemory>() : nullptr;
  }

  /// Replaces the work that puts a new version in place (by default the signed package from
  /// Dravo, checked with the key this build trusts); without one the update step fails.
  void SetUpdateWork(std::unique_ptr<UpdateWork> work) { update_work_ = std::move(work); }

 private:
  DravoContext MakeDravoContext(std::function<void()> process_messages = {});

  AppPaths paths_;
  Clock& clock_;
  ErpConnection erp_;
  FtpClient ftp_;
  std::unique_ptr<ConfigStore> config_;
  std::unique_ptr<LocationTable> locations_;
  std::string startup_error_;
  std::optional<std::string> app_version_;
  std::unique_ptr<UpdateWork> update_work_;
  RunFailures* failures_ = nullptr;
  std::shared_ptr<DeliveryMemory> run_deliveries_;
};

}  // namespace kvx
