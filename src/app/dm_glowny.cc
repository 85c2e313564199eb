#include "app/dm_glowny.h"

#include <stdexcept>

namespace kvx {

TdmGlowny::TdmGlowny(AppPaths paths, Clock& clock) : paths_(std::move(paths)), clock_(clock) {
  try {
    config_ = std::make_unique<ConfigStore>(paths_.DataFile());
    locations_ = std::make_unique<LocationTable>(*config_);
  } catch (const std::exception& e) {
    startup_error_ = e.what();
  }
}

TdmGlowny::~TdmGlowny() = default;

ConfigStore& TdmGlowny::Config() {
  if (!config_) throw std::runtime_error("Niepołączono z plikiem danych: " + startup_error_);
  return *config_;
}

LocationTable& TdmGlowny::Locations() {
  Config();
  return *locations_;
}

// Wired to the ERP link and the export engine as those land.
void TdmGlowny::ImportAllLocations() {
  throw std::runtime_error("Import lokalizacji nie jest jeszcze dostępny");
}

bool TdmGlowny::InstallAllLocations(bool) {
  throw std::runtime_error("Instalacja procedur nie jest jeszcze dostępna");
}

void TdmGlowny::RunExport(const ExportSelection&, LocalTime) {
  throw std::runtime_error("Eksport danych nie jest jeszcze dostępny");
}

}  // namespace kvx
