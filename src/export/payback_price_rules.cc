/*
 * Decides whether an ERP database uses Payback, then finds and re-exports the days whose Payback
 * records were not yet sent. The backlog window runs from one calendar month before the given day
 * up to that day and is computed on the client. PaybackBacklogDays opens the shared ERP connection
 * and closes it before returning or rethrowing, so the exports start without it open.
 */
#include "export/payback_price_rules.h"

#include "export/export_run.h"

namespace kvx {

bool IsPaybackEnabled(ErpConnection& erp, const std::string& server, const std::string& database) {
  erp.OpenErpDatabase(server, database, true);
  OdbcStatement query(erp.Connection());
  query.SetTimeout(kErpShortCommandTimeout);
  query.Execute(
      "SELECT CAST(CASE WHEN EXISTS (SELECT 1 FROM KONFIG WHERE NAZWA = 'MODUL_PAYBACK' "
      "AND WARTOSC = 'T') THEN 1 ELSE 0 END AS BIT) AS CZY_WSPOLPRACA_Z_PAYBACK");
  // The SELECT without FROM yields one row; a missing row or NULL still reads as false.
  return query.Fetch() && query.GetBool("CZY_WSPOLPRACA_Z_PAYBACK").value_or(false);
}

LocalTime OneMonthBefore(LocalTime day) {
  using namespace std::chrono;
  const year_month_day date{floor<days>(day)};
  year_month_day earlier = date - months{1};
  // Subtracting a month can give a day the month lacks: 31 March minus one month is 31 February,
  // which is not ok, so the month's last day (28 or 29 February) is taken.
  if (!earlier.ok()) earlier = earlier.year() / earlier.month() / last;
  // The result is midnight of that date; day's time of day is dropped.
  return LocalTime{local_days{earlier}};
}

// Both ends of the window are computed here, so that the month arithmetic does not depend on the
// server (it matches DATEADD(month, -1, ...)).
std::vector<LocalTime> PaybackBacklogDays(ErpConnection& erp, const ExportLocation& location,
                                          LocalTime day) {
  std::vector<LocalTime> days;
  try {
    erp.OpenErpDatabase(location.SERWER, location.BAZA, true);
    OdbcStatement query(erp.Connection());
    query.SetTimeout(kErpShortCommandTimeout);
    query.Execute(
        "SELECT DISTINCT dbo.WytnijCzasZDaty(DATA_WPISU) AS DATA FROM PAYBACK "
        "WHERE CZY_WYSLANO_DO_PAYBACK = 0 "
        "AND dbo.WytnijCzasZDaty(DATA_WPISU) BETWEEN ? AND ? ORDER BY DATA",
        {OdbcParam::DateTime(OneMonthBefore(day)), OdbcParam::DateTime(DateOf(day))});
    while (query.Fetch()) {
      // A row whose date reads as null is skipped.
      if (auto date = query.GetDateTime("DATA")) days.push_back(*date);
    }
  } catch (...) {
    // Closes the connection before rethrowing, so a failed query does not leave it open on this
    // database.
    erp.CloseErpDatabase();
    throw;
  }
  erp.CloseErpDatabase();
  return days;
}

void ExportPaybackBacklog(ExportContext& context, LocalTime day) {
  ForEachLocation(context, [day](ExportContext& location_context, const ExportLocation& location) {
    std::vector<LocalTime> days;
    try {
      days = PaybackBacklogDays(location_context.erp, location, day);
    } catch (...) {
      // Records this location and PAYBACK as the place of the failure, then rethrows.
      NoteFailurePlace(location_context, location, "PAYBACK");
      throw;
    }
    if (location_context.process_messages) location_context.process_messages();
    ExportKinds kinds;
    kinds.PAYBACK = true;
    kinds.only_not_exported = true;
    for (LocalTime backlog_day : days) {
      // Each day's export result is ignored; here messages are processed once per location rather
      // than once per day.
      ExportForLocation(location_context, location, backlog_day, kinds);
    }
  });
}

}  // namespace kvx
