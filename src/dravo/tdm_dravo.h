#pragma once
#include <functional>
#include <ostream>
#include <string>

#include "common/clock.h"
#include "dravo/dravo_messages.h"
#include "erp/erp_connection.h"

namespace kvx {

/// The call's fixed password; its login is ApplicationName.
inline constexpr const char* kDravoPassword = "pWmR4hQd";

/// Runs the export of one day of a scheduled task for the reporting location.
using ScheduledExport = std::function<void(const std::string& kind, LocalTime day)>;

/// Hears of the days of a scheduled task that were not exported, in one Polish sentence.
using SkippedDaysNotice = std::function<void(const std::string& message)>;

/// The most days one scheduled task exports: a year and a day, however many it asks for.
inline constexpr int kMaxScheduledDays = 366;

/// What a client takes from the program around it.
struct DravoSetup {
  std::string app_version;  ///< the executable's four-number version; empty without one
  Clock& clock;             ///< "today" for the scheduled tasks
  ScheduledExport export_day;
  SkippedDaysNotice skipped_days;  ///< may be empty
};

/// What the last report said.
struct DravoReport {
  bool update = false;
  std::string newest_version;
};

/// One conversation with Dravo on behalf of one location, on the shared ERP connection that was
/// opened for it. Its creation makes the connection's two temporary tables afresh; its end drops
/// them. The connection stays open: its owner closes it after the client is gone.
class TdmDRAVO {
 public:
  /// Called with each progress text; the text may be changed by the handler.
  using PostepHandler = std::function<void(TdmDRAVO& sender, std::string& text)>;

  /// Throws "TdmDRAVO: brak połaczenia z bazą Tervo." when the connection is not open, and the
  /// database's error when the tables cannot be made.
  TdmDRAVO(ErpConnection& erp, std::string id_ps, std::string address, DravoSetup setup);
  ~TdmDRAVO();
  TdmDRAVO(const TdmDRAVO&) = delete;
  TdmDRAVO& operator=(const TdmDRAVO&) = delete;

  /// One call of Wywolaj for the task. An "AKT" request asks for NajnowszaWersja (empty on a client
  /// that has read no answer naming one) for this build's platform. True when the service answered
  /// with result 0 and the answer was read: for "RAP" its scheduled exports have then been
  /// performed; for "AKT" the package is in the stream, when one is given. False for any other
  /// result code: nothing is read or run, and komunikat holds the service's text. Transport
  /// errors, faults and procedure errors propagate.
  bool WywolajDravo(DravoTask task, std::ostream* stream, std::string& komunikat);

  /// Reports with "RAP": the update flag and newest version of the answer, or false and empty when
  /// the service refused with a result code.
  DravoReport Raportuj();

  const std::string& NajnowszaWersja() const { return najnowsza_wersja_; }
  /// The update step's client starts from the version its report named.
  void SetNajnowszaWersja(std::string version) { najnowsza_wersja_ = std::move(version); }
  bool CzyAktualizowac() const { return czy_aktualizowac_; }
  /// The running version, as the reports name it.
  const std::string& WersjaAplikacji() const { return setup_.app_version; }
  const std::string& AdresUslugi() const { return adres_uslugi_; }
  const std::string& IdPs() const { return id_ps_; }
  /// The connection the client works on (the update work reads #TMP_PLIKI through it).
  OdbcConnection& Polaczenie() { return erp_.Connection(); }

  /// Announces a progress text to OnPostep, when one is attached.
  void Postep(std::string text);

  PostepHandler OnPostep;

 private:
  void WykonajZadania();
  void WykonajZadanie(const std::string& kind, LocalTime first, int days);

  std::string najnowsza_wersja_;
  bool czy_aktualizowac_ = false;
  std::string adres_uslugi_;
  ErpConnection& erp_;
  std::string id_ps_;
  DravoSetup setup_;
};

}  // namespace kvx
