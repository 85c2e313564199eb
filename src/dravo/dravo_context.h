#pragma once
#include <string>

#include "config/config_store.h"
#include "dravo/update_frame.h"
#include "export/export_context.h"

namespace kvx {

/// What the report and update operations work through.
struct DravoContext {
  /// The shared connection, the location table, the paths, the clock and the event pump.
  ExportContext exports;
  ConfigStore& config;
  std::string app_version;
  /// None until an update work is plugged in: the update step then does nothing and fails.
  UpdateWork* update_work = nullptr;
};

}  // namespace kvx
