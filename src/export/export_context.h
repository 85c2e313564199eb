#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/app_paths.h"
#include "common/clock.h"
#include "common/run_failures.h"
#include "config/location_table.h"
#include "erp/erp_connection.h"
#include "export/delivery_memory.h"
#include "export/export_selection.h"
#include "export/ftp_client.h"

namespace kvx {

/// Where an export failed: the location's ID_PS and the kind being made (a switch name such as
/// "SPRZEDAZ"; empty before the first kind and during delivery).
struct ExportFailurePlace {
  std::string id_ps;
  std::string kind;
};

/// What the export operations work through: the data module's shared connection, location table
/// and FTP client, the program's paths and clock.
struct ExportContext {
  ErpConnection& erp;
  LocationTable& locations;
  FtpClient& ftp;
  const AppPaths& paths;
  Clock& clock;
  /// Lets open windows process their pending messages between long steps; empty in the console.
  std::function<void()> process_messages;
  /// When set, an export that fails notes here where, before its error goes on unchanged.
  ExportFailurePlace* failure_place = nullptr;
  /// When set, a walk over the locations hands here the error of a location that failed with the
  /// place noted for it (the walk's failure_place, or a worker's own) and goes on with the next
  /// one; when empty the error ends the walk. Locations exported at once call it from their own
  /// threads, so it must be safe to call from several at a time.
  std::function<void(const std::exception&, ExportFailurePlace&)> on_location_failure;
  /// How many locations a walk works on at once. Each location's own work keeps its order; with
  /// more than one, every location gets its own ERP connection, FTP client and failure place, on a
  /// thread of its own, and locations with one ID_PS still go one after another.
  int parallel_locations = 1;
  /// Held by the export calls of a walk whenever they use the location table (and through it the
  /// configuration file): locations exported at once reach it one at a time.
  std::shared_ptr<std::mutex> table_lock = std::make_shared<std::mutex>();
  /// When set, failures of the run are counted here for its summary.
  RunFailures* failures = nullptr;
  /// What this run's deliveries have learnt. Each context starts a run of its own; contexts made for
  /// one run share it.
  std::shared_ptr<DeliveryMemory> deliveries = std::make_shared<DeliveryMemory>();
};

/// The kinds one export call makes, with the Payback procedure's "only not exported" flag.
struct ExportKinds : ExportSelection {
  bool only_not_exported = false;
};

}  // namespace kvx
