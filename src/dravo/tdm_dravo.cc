#include "dravo/tdm_dravo.h"

#include <stdexcept>

#include "common/platform_name.h"
#include "dravo/dravo_service.h"

namespace kvx {

TdmDRAVO::TdmDRAVO(ErpConnection& erp, std::string id_ps, std::string address, DravoSetup setup)
    : adres_uslugi_(std::move(address)),
      erp_(erp),
      id_ps_(std::move(id_ps)),
      setup_(std::move(setup)) {
  if (!erp_.IsOpen()) throw std::runtime_error("TdmDRAVO: brak połaczenia z bazą Tervo.");
  CreateDravoTables(erp_.Connection());
}

TdmDRAVO::~TdmDRAVO() {
  if (!erp_.IsOpen()) return;
  try {
    DropDravoTables(erp_.Connection());
  } catch (const std::exception&) {
    // The tables are the connection's own and vanish with it.
  }
}

void TdmDRAVO::Postep(std::string text) {
  if (OnPostep) OnPostep(*this, text);
}

bool TdmDRAVO::WywolajDravo(DravoTask task, std::ostream* stream, std::string& komunikat) {
  komunikat.clear();
  Postep("Pobieranie i przetwarzanie informacji.");
  const std::string request = StworzXML(erp_.Connection(), task, id_ps_, setup_.app_version,
                                        najnowsza_wersja_, PlatformName());
  WywolajAnswer answer;
  {
    const auto service = GetIDravoService(adres_uslugi_);
    answer = service->Wywolaj(ApplicationName, kDravoPassword, request);
  }
  komunikat = answer.komunikat;
  if (answer.result != 0) return false;

  najnowsza_wersja_.clear();
  czy_aktualizowac_ = false;
  const DravoVersionInfo info = RozczytajXML(erp_.Connection(), answer.xml_str);
  if (info.newest_version) najnowsza_wersja_ = *info.newest_version;
  if (info.update) czy_aktualizowac_ = *info.update;

  if (task == DravoTask::RAP) {
    WykonajZadania();
    return true;
  }
  if (stream != nullptr) RozczytajXMLBinary(erp_.Connection(), answer.xml_str, stream);
  return true;
}

DravoReport TdmDRAVO::Raportuj() {
  std::string komunikat;
  if (!WywolajDravo(DravoTask::RAP, nullptr, komunikat)) return {};
  return {czy_aktualizowac_, najnowsza_wersja_};
}

// The tasks are read whole before the first export: the exports use the same connection, which
// serves one statement at a time.
void TdmDRAVO::WykonajZadania() {
  Postep("Zaplanowany eksport z Dravo");
  for (const ScheduledTask& task : ReadScheduledTasks(erp_.Connection())) {
    // Without a first day there is no day to export.
    if (!task.first_day) continue;
    const LocalTime first = DateOf(*task.first_day);
    const int days = task.days.value_or(0);
    // The first day decides, not the exported one: a task begun in the past runs to its end, one
    // that begins today or later exports nothing (and time only moves on).
    for (int i = 0; i < days && first < DateOf(setup_.clock.Now()); ++i) {
      setup_.export_day(task.kind, AddDays(first, i));
    }
  }
}

}  // namespace kvx
