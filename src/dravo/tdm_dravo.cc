#include "dravo/tdm_dravo.h"

#include <algorithm>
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
    WykonajZadanie(task.kind, DateOf(*task.first_day), task.days.value_or(0));
  }
}

// The first day decides whether a task runs: one begun in the past runs, one that begins today or
// later exports nothing. Of a running task, days after today have no data yet and are never
// exported, and no task holds the run for more than a year of days.
void TdmDRAVO::WykonajZadanie(const std::string& kind, LocalTime first, int days) {
  const LocalTime today = DateOf(setup_.clock.Now());
  if (days <= 0 || !(first < today)) return;
  const auto up_to_today = std::chrono::floor<std::chrono::days>(today - first).count() + 1;
  const int to_export =
      static_cast<int>(std::min<long long>({days, up_to_today, kMaxScheduledDays}));
  for (int i = 0; i < to_export; ++i) setup_.export_day(kind, AddDays(first, i));
  if (to_export == days || !setup_.skipped_days) return;
  const std::string why =
      up_to_today < std::min(days, kMaxScheduledDays)
          ? "dni po dniu dzisiejszym nie mają jeszcze danych"
          : "jedno zadanie obejmuje najwyżej " + std::to_string(kMaxScheduledDays) + " dni";
  setup_.skipped_days("Zadanie eksportu \"" + kind + "\" od " + FormatShortDate(first) + " na " +
                      std::to_string(days) + " dni: pominięto " + std::to_string(days - to_export) +
                      " dni (" + why + ").");
}

}  // namespace kvx
