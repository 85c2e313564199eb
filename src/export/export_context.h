#pragma once
#include <functional>

#include "common/app_paths.h"
#include "common/clock.h"
#include "config/location_table.h"
#include "erp/erp_connection.h"
#include "export/export_selection.h"
#include "export/ftp_client.h"

namespace kvx {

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
};

/// The kinds one export call makes, with the Payback procedure's "only not exported" flag.
struct ExportKinds : ExportSelection {
  bool only_not_exported = false;
};

}  // namespace kvx
