/*
 * Tests the report cycle that sends each configured location's report to the DRAVO service and
 * runs the exports its answer schedules. The fixture supplies a simulated SQL server (tds_), a
 * simulated service (dravo_), the configuration store and a fixed clock. The helpers read back
 * which ID_PS each request named and which export procedures ran for which day. Cases cover the
 * parsing of scheduled kinds and of the window's address, one location's report running its
 * exports inside the call, the cycle over all locations with one update step afterwards, failures
 * logged once per location, refusals by result code and an empty table.
 */
#include "dravo/dravo_report.h"

#include <gtest/gtest.h>

#include "common/code_page.h"
#include "dravo/scheduled_export.h"
#include "dravo_fixture.h"
#include "support/test_files.h"

namespace kvx {
namespace {

using test::DravoAnswer;
using test::DravoCall;
using test::ExportTask;
using test::XmlStrMessage;

// The ID_PS a request names.
std::string ReportedIdPs(const DravoCall& call) {
  // Finds the value by text search, not by parsing the XML. In NAZWA="KVX_ID_PS"
  // WARTOSC_STR="0012" the value runs from after the key to the next quote, giving 0012. A request
  // without the key gives an empty string.
  const std::string key = R"(NAZWA="KVX_ID_PS" WARTOSC_STR=")";
  const auto at = call.xml_apk.find(key);
  if (at == std::string::npos) return {};
  return call.xml_apk.substr(at + key.size(),
                             call.xml_apk.find('"', at + key.size()) - at - key.size());
}

// Only xml_str is set and every other member keeps its default; callers that need a result code or
// a fault set it on the returned value.
DravoAnswer Ok(const std::string& xml_str) {
  DravoAnswer answer;
  answer.xml_str = xml_str;
  return answer;
}

class DravoReportTest : public test::DravoFixture {
 protected:
  void SetAddress(const std::string& address) {
    store_.SetAppParameter(kDravoAddressParameter, address);
  }
  // Lists the ID_PS of each call the service received, in arrival order, which is the order in
  // which the locations were reported.
  std::vector<std::string> Reported() const {
    std::vector<std::string> ids;
    for (const DravoCall& call : dravo_.Calls()) ids.push_back(ReportedIdPs(call));
    return ids;
  }

  /// Export procedures with the day each was called for ("IE_KVX_SPRZEDAZ 2026-03-09").
  std::vector<std::string> Exports() const {
    std::vector<std::string> calls;
    for (const auto& r : tds_.Requests()) {
      // Only export procedures are kept, so the IE_KVX_DRAVO_ request procedures drop out. The
      // text after the last dot is kept; with no dot, rfind gives npos, npos + 1 wraps to 0 and
      // the whole name is kept. The first parameter must hold a LocalTime, or std::get throws.
      if (r.procedure.find("IE_KVX_") == std::string::npos ||
          r.procedure.find("DRAVO") != std::string::npos)
        continue;
      calls.push_back(r.procedure.substr(r.procedure.rfind('.') + 1) + " " +
                      FormatDateTime("yyyy-mm-dd", std::get<LocalTime>(r.params.at(0).value)));
    }
    return calls;
  }
};

// Kinds match exactly: a different case, padding with spaces or an unknown name such as CENY_C
// selects nothing. ALL selects all five exports and ALL-PAYBACK all but the loyalty one.
TEST(ScheduledExportKinds, ExactKindsSelectTheirExports) {
  struct Case {
    std::string kind;
    bool zakup, sprzedaz, stan_mag, dok_sprzed, payback;
  };
  const Case cases[] = {
      {"ZAKUP", 1, 0, 0, 0, 0},       {"SPRZEDAZ", 0, 1, 0, 0, 0}, {"STAN_MAG", 0, 0, 1, 0, 0},
      {"DOK_SPRZED", 0, 0, 0, 1, 0},  {"PAYBACK", 0, 0, 0, 0, 1},  {"ALL", 1, 1, 1, 1, 1},
      {"ALL-PAYBACK", 1, 1, 1, 1, 0}, {"all", 0, 0, 0, 0, 0},      {"ZAKUP ", 0, 0, 0, 0, 0},
      {" ALL", 0, 0, 0, 0, 0},        {"", 0, 0, 0, 0, 0},         {"CENY_C", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.kind + "\"");
    const ExportKinds k = ScheduledExportKinds(c.kind);
    EXPECT_EQ(k.ZAKUP, c.zakup);
    EXPECT_EQ(k.SPRZEDAZ, c.sprzedaz);
    EXPECT_EQ(k.STAN_MAG, c.stan_mag);
    EXPECT_EQ(k.DOK_SPRZED, c.dok_sprzed);
    EXPECT_EQ(k.PAYBACK, c.payback);
    EXPECT_FALSE(k.CENY_C || k.CENY_P || k.only_not_exported);
  }
}

TEST(WindowCommandAddress, BlankOrWylaczSwitchesTheServiceOff) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"WYLACZ", std::nullopt},
      {" WYLACZ\t", std::nullopt},
      {"wylacz", "wylacz"},
      {"WYLACZ2", "WYLACZ2"},
      {" https://d/x ", " https://d/x "},
  };
  // Trimming only decides whether the service is off: blank text, or WYLACZ with whitespace around
  // it, gives nullopt. Lowercase or longer words do not match, and any other value comes back
  // exactly as stored.
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE("\"" + stored + "\"");
    EXPECT_EQ(WindowCommandAddress(stored), expected);
  }
}

// The answer's tasks are exported for the reporting location inside the report, through the real
// export run, while the client's connection stays open on its database.
TEST_F(DravoReportTest, ScheduledExportsRunForTheLocationInsideTheReport) {
  test::SimulatedErp erp(tds_, {.database = "ERP1", .products = 2});
  const ExportLocation location = AddLocation("0012", "ERP1");
  dravo_.OnCall([](const DravoCall&) {
    return Ok(XmlStrMessage({
        ExportTask("SPRZEDAZ", "2026-03-09T00:00:00", 3),
        ExportTask("ZAKUP", "2026-03-10", 5),
        ExportTask("STAN_MAG", "2026-03-01", 0),
        ExportTask("DOK_SPRZED", "2026-03-01", std::nullopt),
        ExportTask("ALL", "2026-03-08T13:45:00", 1),
        ExportTask("ALL-PAYBACK", "2026-03-07", 1),
        ExportTask("all", "2026-03-06", 1),
        ExportTask("ZAKUP ", "2026-03-06", 1),
    }));
  });

  EXPECT_FALSE(RaportDravo(context_, location, dravo_.Url()));

  // Today is the clock's day. The sales task starting yesterday for 3 days runs yesterday and
  // today and skips tomorrow. ZAKUP starting today, 0 days and no day count run nothing. ALL two
  // days back runs five procedures, and ALL-PAYBACK three days back runs four, without PAYBACK. So
  // 2 + 5 + 4 = 11, matching the 11 files below.
  EXPECT_EQ(Exports(), (std::vector<std::string>{
                           "IE_KVX_SPRZEDAZ 2026-03-09", "IE_KVX_SPRZEDAZ 2026-03-10",
                           "IE_KVX_STANY_MAGAZYNOWE 2026-03-08",
                           "IE_KVX_SPRZEDAZ 2026-03-08", "IE_KVX_ZAKUPY 2026-03-08",
                           "IE_KVX_DOK_SPRZEDAZY 2026-03-08", "IE_KVX_PAYBACK 2026-03-08",
                           "IE_KVX_STANY_MAGAZYNOWE 2026-03-07", "IE_KVX_SPRZEDAZ 2026-03-07",
                           "IE_KVX_ZAKUPY 2026-03-07", "IE_KVX_DOK_SPRZEDAZY 2026-03-07"}));
  // The loyalty export of a task covers all the day's records.
  EXPECT_EQ(std::get<bool>(tds_.CallsOf("IE_KVX_PAYBACK").at(0).params.back().value), false);
  EXPECT_EQ(test::FilesIn(dir_.path() / "_PLIKI_EKSPORTU").size(), 11u);
  // The sales task's day after today is skipped, in one entry of the Dravo log.
  const std::string log = test::ReadFileBytes(dir_.path() / "bledy_Dravo.txt");
  EXPECT_NE(log.find("\"SPRZEDAZ\""), std::string::npos) << log;
  // The first CRLF is the log's last two characters, so the log holds exactly one line.
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
  // The client's tables were dropped on the connection they were made on: the export run did not
  // close or move it.
  int client_connection = 0;
  for (const auto& r : tds_.Requests()) {
    // The first #TMP_PLIKI drop comes after the tasks table is created, so each drop is compared
    // with a connection already recorded.
    if (r.text.find("CREATE TABLE #TMP_ZADANIA") == 0) client_connection = r.connection;
    if (r.text.find("DROP TABLE #TMP_PLIKI") != std::string::npos) {
      EXPECT_EQ(r.connection, client_connection);
    }
  }
  EXPECT_FALSE(erp_.IsOpen());
}

// A world of its own for one case of a table: servers, configuration file and ERP connection.
struct CaseWorld {
  DravoContext Context(FtpClient& ftp, Clock& clock, std::string app_version,
                       UpdateWork* work = nullptr) {
    return {ExportContext{erp, table, ftp, paths, clock, {}}, store, std::move(app_version), work};
  }

  // Members are built in declaration order: the directory before the store whose file lives in it,
  // the store before the table, and paths before the ERP connection.
  test::TdsServer tds;
  test::DravoServer dravo;
  test::ScopedTempDir dir;
  ConfigStore store{dir.path() / "dane.sqlite"};
  LocationTable table{store};
  AppPaths paths{dir.path()};
  ErpConnection erp{paths};
};

// Three locations, only the second asks for an update (in the second case the third too): every
// location is reported, then the update step runs once, for the second, on its own database.
TEST_F(DravoReportTest, CycleReportsEveryLocationThenUpdatesTheFirstThatAsked) {
  class RecordingWork : public UpdateWork {
   public:
    explicit RecordingWork(ErpConnection& erp) : erp_(erp) {}
    // Records the database the shared connection is on at the moment of the update, which shows
    // that the update runs on the asking location's own database.
    bool Perform(TdmDRAVO& client) override {
      performed.push_back(client.IdPs() + "@" + erp_.CurrentDatabase() + "@" +
                          client.AdresUslugi());
      return true;
    }
    std::vector<std::string> performed;

   private:
    ErpConnection& erp_;
  };
  // In the second case 0056 asks too, yet only the 0034 entry is expected: just the first location
  // that asked is updated.
  const std::vector<std::vector<std::string>> asking = {{"0034"}, {"0034", "0056"}};
  for (const auto& ask : asking) {
    SCOPED_TRACE(ask.size());
    CaseWorld w;
    RecordingWork work(w.erp);
    DravoContext context = w.Context(ftp_, clock_, "3.0.0.0", &work);
    std::vector<std::unique_ptr<test::SimulatedErp>> databases;
    for (const auto& [id, database] :
         {std::pair{"0012", "ERP1"}, {"0034", "ERP2"}, {"0056", "ERP3"}}) {
      databases.push_back(std::make_unique<test::SimulatedErp>(
          w.tds, test::SimulatedErpOptions{.database = database}));
      ExportLocation location;
      location.SERWER = w.tds.DataSource();
      location.BAZA = database;
      location.ID_PS = id;
      w.store.InsertLocation(location);
    }
    w.store.SetAppParameter(kDravoAddressParameter, w.dravo.Url());
    w.dravo.OnCall([ask](const DravoCall& call) {
      const bool wants = std::find(ask.begin(), ask.end(), ReportedIdPs(call)) != ask.end();
      return Ok(XmlStrMessage(
          {{"WERSJA", "3.1.0.0"}, {"CZY_AKTUALIZOWAC", std::nullopt, wants ? 1 : 0}}));
    });

    RaportDravoWszystkie(context);

    std::vector<std::string> reported;
    for (const DravoCall& call : w.dravo.Calls()) reported.push_back(ReportedIdPs(call));
    EXPECT_EQ(reported, (std::vector<std::string>{"0012", "0034", "0056"}));
    EXPECT_EQ(work.performed, std::vector<std::string>{"0034@ERP2@" + w.dravo.Url()});
    // Nothing failed, so no log file is created.
    EXPECT_FALSE(std::filesystem::exists(w.dir.path() / "bledy_Dravo.txt"));
    EXPECT_FALSE(w.erp.IsOpen());
    EXPECT_FALSE(w.table.IsOpen());
  }
}

// When every_location is set, the check of which location was reported last is skipped.
struct CycleFailure {
  const char* name;
  std::string address;  // "" stands for the stand-in's address; "-" for an empty value
  DravoAnswer answer;   // to the first location; the second is answered well
  bool unreachable_database = false;
  std::string logged;   // a part of the first location's log entry
  bool every_location = false;  // the failure is the address's, so both locations fail
};

// A failure costs only its own location: it is logged in one entry of bledy_Dravo.txt and the
// next location is still reported.
TEST_F(DravoReportTest, EachFailureIsLoggedOnceAndTheCycleGoesOn) {
  DravoAnswer fault, http, not_soap, refused_by_service, wrong_version;
  fault.fault = "Nieznana instalacja";
  http.http_error = 503;
  not_soap.raw_body = "<html/>";
  refused_by_service.xml_str = XmlStrMessage({{"BLAD", "Licencja wygasła", 12}});
  // The third argument sets the XML version. The log shows the version error, not the BLAD text,
  // so the version is checked first.
  wrong_version.xml_str = XmlStrMessage({{"BLAD", "x", 12}}, std::nullopt, "2.0");
  const CycleFailure cases[] = {
      {"UnreachableDatabase", "", Ok(XmlStrMessage({})), true,
       "Nie odnaleziono serwera 127.0.0.1,"},
      {"Wylacz", "WYLACZ", Ok(XmlStrMessage({})), false, "niepoprawny adres usługi \"WYLACZ\"",
       true},
      {"EmptyAddressGoesToTheLocalService", "-", Ok(XmlStrMessage({})), false,
       "(http://localhost/appsrv/DravoRegistry.dll/soap/IDravoService)", true},
      {"Fault", "", fault, false, "Błąd: Nieznana instalacja\r\n"},
      {"HttpError", "", http, false, "błędem HTTP 503"},
      {"NotSoap", "", not_soap, false, "nie jest poprawną odpowiedzią SOAP"},
      {"ErrorReportedByTheService", "", refused_by_service, false,
       "Błąd: IE_KVX_DRAVO_ROZCZYTAJ_XML^Blad zgłoszony przez DRAVO. Nr błędu: 12 .  "
       "Komunikat: Licencja wygasła .^50000\r\n"},
      {"WrongVersionBeforeTheError", "", wrong_version, false,
       "Błąd: IE_KVX_DRAVO_ROZCZYTAJ_XML^błędna wersja xml^50000\r\n"},
  };
  for (const CycleFailure& c : cases) {
    SCOPED_TRACE(c.name);
    CaseWorld w;
    DravoContext context = w.Context(ftp_, clock_, "");
    test::SimulatedErp erp1(w.tds, {.database = "ERP1"});
    test::SimulatedErp erp2(w.tds, {.database = "ERP2"});
    ExportLocation first, second;
    // Nothing listens on this port, so only the first location's database is unreachable.
    first.SERWER = c.unreachable_database ? "127.0.0.1," + std::to_string(test::ClosedPort())
                                          : w.tds.DataSource();
    first.BAZA = "ERP1";
    first.ID_PS = "0012";
    second.SERWER = w.tds.DataSource();
    second.BAZA = "ERP2";
    second.ID_PS = "0034";
    w.store.InsertLocation(first);
    w.store.InsertLocation(second);
    w.store.SetAppParameter(kDravoAddressParameter, c.address.empty()  ? w.dravo.Url()
                                                    : c.address == "-" ? ""
                                                                       : c.address);
    // 0034 always gets an empty, successful answer, so outside the address cases only the first
    // location fails.
    w.dravo.OnCall([&c](const DravoCall& call) {
      return ReportedIdPs(call) == "0012" ? c.answer : Ok(XmlStrMessage({}));
    });

    RaportDravoWszystkie(context);

    // The log is stored in CP1250 and is converted so the Polish text can be compared as UTF-8.
    const std::string log = Cp1250ToUtf8(test::ReadFileBytes(w.dir.path() / "bledy_Dravo.txt"));
    EXPECT_EQ(log.rfind("2026.03.10 06:30:07 Do wersji: Błąd: ", 0), 0u) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    // One line per failing location: two when the address fails both locations.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.every_location ? 2 : 1) << log;
    std::vector<std::string> reported;
    for (const DravoCall& call : w.dravo.Calls()) reported.push_back(ReportedIdPs(call));
    if (!c.every_location) {
      // back() on an empty vector is undefined, hence the guard for the empty case.
      EXPECT_EQ(reported.empty() ? "" : reported.back(), "0034");
    }
    EXPECT_FALSE(w.erp.IsOpen());
    EXPECT_FALSE(w.table.IsOpen());
  }
}

// A refusal by result code is no failure: every location is reported, nothing logged or run.
TEST_F(DravoReportTest, RefusalsByResultCodeAreNoFailures) {
  test::SimulatedErp erp1(tds_, {.database = "ERP1"});
  test::SimulatedErp erp2(tds_, {.database = "ERP2"});
  AddLocation("0012", "ERP1");
  AddLocation("0034", "ERP2");
  SetAddress(dravo_.Url());
  dravo_.OnCall([](const DravoCall&) {
    DravoAnswer refused = Ok(
        XmlStrMessage({ExportTask("ALL", "2026-03-01", 1), {"CZY_AKTUALIZOWAC", std::nullopt, 1}}));
    // A non-zero result leaves the answer unread, so neither its ALL task nor its update flag
    // takes effect.
    refused.result = -5;
    return refused;
  });
  RaportDravoWszystkie(context_);
  EXPECT_EQ(Reported(), (std::vector<std::string>{"0012", "0034"}));
  EXPECT_EQ(Exports(), std::vector<std::string>{});
  // Only the configuration database remains: no export files and no log.
  EXPECT_EQ(test::FilesIn(dir_.path()), std::vector<std::string>{"dane.sqlite"});
}

TEST_F(DravoReportTest, EmptyLocationTableReportsNothing) {
  SetAddress(dravo_.Url());
  RaportDravoWszystkie(context_);
  EXPECT_EQ(dravo_.Requests().size(), 0u);
  EXPECT_EQ(tds_.Requests().size(), 0u);
  EXPECT_EQ(test::FilesIn(dir_.path()), std::vector<std::string>{"dane.sqlite"});
}

}  // namespace
}  // namespace kvx
