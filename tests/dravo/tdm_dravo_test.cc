#include "dravo/tdm_dravo.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/platform_name.h"
#include "dravo/dravo_report.h"
#include "dravo_fixture.h"
#include "support/test_files.h"

namespace kvx {
namespace {

using test::DravoAnswer;
using test::DravoCall;
using test::ExportTask;
using test::XmlStrMessage;
using test::XmlStrParam;

class TdmDravoTest : public test::DravoFixture {
 protected:
  DravoSetup ClientSetup() {
    return {"3.0.0.0", clock_,
            [this](const std::string& kind, LocalTime day) { exported_.emplace_back(kind, day); },
            [this](const std::string& message) { skipped_.push_back(message); }};
  }
  void Answer(DravoAnswer answer) {
    dravo_.OnCall([answer](const DravoCall&) { return answer; });
  }
  static DravoAnswer Ok(const std::string& xml_str) {
    DravoAnswer answer;
    answer.xml_str = xml_str;
    return answer;
  }

  std::vector<std::pair<std::string, LocalTime>> exported_;
  std::vector<std::string> skipped_;
};

// The request is built in the ERP database and reaches the service as its text; the temporary
// tables live on the client's own connection for as long as the client does.
TEST_F(TdmDravoTest, ReportSendsTheRequestBuiltInTheDatabaseOnItsOwnConnection) {
  test::SimulatedErp erp(tds_, {.database = "ERP1", .dravo = {.version = "2024.2 Łódź"}});
  ExportLocation location = AddLocation("0012", "ERP1");
  erp_.OpenErpDatabase(location.SERWER, location.BAZA, true);
  {
    TdmDRAVO client(erp_, "0012", dravo_.Url(), ClientSetup());
    const DravoReport report = client.Raportuj();
    EXPECT_FALSE(report.update);
    EXPECT_EQ(report.newest_version, "");
  }

  EXPECT_EQ(dravo_.Problems(), std::vector<std::string>{});
  ASSERT_EQ(dravo_.Calls().size(), 1u);
  EXPECT_EQ(dravo_.Calls()[0].login, "TervoKVXExporter");
  EXPECT_EQ(dravo_.Calls()[0].haslo, "pWmR4hQd");
  EXPECT_EQ(dravo_.Calls()[0].xml_apk,
            std::string(R"(<?xml version="1.0" encoding="windows-1250"?>)") +
                R"(<XML_APK WERSJA_XML="1.0" ID_APLIKACJI=")" + ApplicationId +
                R"(" NAZWA_APLIKACJI="TervoKVXExporter" ZADANIE="RAPORT">)"
                R"(<PARAMETRY NAZWA="WERSJA_PROTOKOLU" WARTOSC_INT="6"/>)"
                R"(<PARAMETRY NAZWA="NIP" WARTOSC_STR="525-000-10-09"/>)"
                R"(<PARAMETRY NAZWA="WERSJA_EXE" WARTOSC_STR="3.0.0.0"/>)"
                R"(<PARAMETRY NAZWA="NAZWA_BAZY" WARTOSC_STR="ERP1"/>)"
                R"(<PARAMETRY NAZWA="WERSJA_BAZY" WARTOSC_STR="2024.2 Łódź.17"/>)"
                R"(<PARAMETRY NAZWA="STANOWISKO_IP" WARTOSC_STR="127.0.0.1"/>)"
                R"(<PARAMETRY NAZWA="KVX_ID_PS" WARTOSC_STR="0012"/></XML_APK>)");

  // Everything after the protocol check, in order, on the one connection.
  std::vector<std::string> steps;
  int connection = 0;
  for (const auto& r : tds_.Requests()) {
    if (r.text.find("WERSJE_PROTOKOLOW") != std::string::npos) {
      connection = r.connection;
      continue;
    }
    EXPECT_EQ(r.connection, connection) << r.text << r.procedure;
    steps.push_back(r.procedure.empty() ? r.text : r.procedure);
  }
  const std::string drop_tasks =
      "IF OBJECT_ID('TEMPDB..#TMP_ZADANIA') IS NOT NULL\r\nDROP TABLE #TMP_ZADANIA";
  const std::string drop_files =
      "IF OBJECT_ID('TEMPDB..#TMP_PLIKI') IS NOT NULL\r\nDROP TABLE #TMP_PLIKI";
  EXPECT_EQ(
      steps,
      (std::vector<std::string>{
          drop_tasks,
          "CREATE TABLE #TMP_ZADANIA(TYP_DANYCH VARCHAR(100), DATA_OD DATETIME, ILOSC_DNI INT)",
          drop_files,
          "CREATE TABLE #TMP_PLIKI(NAZWA_PLIKU VARCHAR(255), CRC VARCHAR(50), "
          "NAZWA_PLIKU_PO_ZMIANIE VARCHAR(1000))",
          "SET TEXTSIZE 2147483647", "IE_KVX_DRAVO_STWORZ_XML", "IE_KVX_DRAVO_ROZCZYTAJ_XML",
          "SELECT  TYP_DANYCH, DATA_OD, ILOSC_DNI FROM #TMP_ZADANIA", drop_tasks, drop_files}));
  const auto call = tds_.CallsOf("IE_KVX_DRAVO_STWORZ_XML").at(0).params;
  // A report names no version wanted and no platform.
  ASSERT_EQ(call.size(), 5u);
  EXPECT_EQ(std::get<std::string>(call[0].value), "RAP");
  EXPECT_EQ(std::get<std::string>(call[1].value), ApplicationId);
  EXPECT_EQ(std::get<std::int64_t>(call[2].value), 6);
  EXPECT_EQ(std::get<std::string>(call[3].value), "3.0.0.0");
  EXPECT_EQ(std::get<std::string>(call[4].value), "0012");
  EXPECT_TRUE(erp_.IsOpen());  // the connection is its owner's to close
}

// Of the answer's tasks only those that began before today run, each day by day up to today, inside
// the call; the kind must match exactly. Days after today have no data yet: they are skipped and
// said to be, once per task.
TEST_F(TdmDravoTest, AnswerTasksRunInsideTheCallFromTheirFirstDay) {
  test::SimulatedErp erp(tds_, {.database = "ERP1"});
  erp_.OpenErpDatabase(tds_.DataSource(), "ERP1", true);
  const std::string xml_str = XmlStrMessage({
      ExportTask("SPRZEDAZ", "2026-03-09T00:00:00", 3),
      ExportTask("ZAKUP", "2026-03-10T08:00:00", 2),
      ExportTask("STAN_MAG", "2026-03-05", 0),
      ExportTask("DOK_SPRZED", "2026-03-05", std::nullopt),
      ExportTask("ALL", "2026-03-08T13:45:00", 1),
      {"WERSJA", "3.1.0.0 Łódź"},
      {"CZY_AKTUALIZOWAC", std::nullopt, 1},
  });
  Answer(Ok(xml_str));
  TdmDRAVO client(erp_, "0012", dravo_.Url(), ClientSetup());
  std::string komunikat = "stary";
  EXPECT_TRUE(client.WywolajDravo(DravoTask::RAP, nullptr, komunikat));
  EXPECT_EQ(komunikat, "");
  EXPECT_EQ(exported_, (std::vector<std::pair<std::string, LocalTime>>{
                           {"SPRZEDAZ", MakeLocalTime(2026, 3, 9)},
                           {"SPRZEDAZ", MakeLocalTime(2026, 3, 10)},
                           {"ALL", MakeLocalTime(2026, 3, 8)}}));
  ASSERT_EQ(skipped_.size(), 1u);
  EXPECT_NE(skipped_[0].find("\"SPRZEDAZ\""), std::string::npos) << skipped_[0];
  EXPECT_NE(skipped_[0].find("pominięto 1 dni"), std::string::npos) << skipped_[0];
  // The answer reaches the database as it came, Polish letters included, and back.
  const auto reads = tds_.CallsOf("IE_KVX_DRAVO_ROZCZYTAJ_XML");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(std::get<std::string>(reads[0].params[1].value), xml_str);
  EXPECT_EQ(client.NajnowszaWersja(), "3.1.0.0 Łódź");
  EXPECT_TRUE(client.CzyAktualizowac());

  // The next answer replaces the tasks and the version information.
  exported_.clear();
  Answer(Ok(XmlStrMessage({})));
  const DravoReport report = client.Raportuj();
  EXPECT_EQ(exported_.size(), 0u);
  EXPECT_FALSE(report.update);
  EXPECT_EQ(client.NajnowszaWersja(), "");
}

// No task holds the run: however many days it asks for, it ends at today and after a year's days.
TEST_F(TdmDravoTest, ScheduledTaskDaysAreBounded) {
  struct Case {
    const char* first_day;
    int days;
    std::size_t exported;
    bool skipped;
  } cases[] = {
      {"2026-03-09", 100000, 2, true},  // yesterday and today only
      {"2025-01-01", 366, 366, false},  // a whole year of past days
      {"2025-01-01", 367, 366, true},
      {"2025-01-01", 100000, 366, true},
      {"2026-03-08", 3, 3, false},
  };
  test::SimulatedErp erp(tds_, {.database = "ERP1"});
  erp_.OpenErpDatabase(tds_.DataSource(), "ERP1", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first_day) + " + " + std::to_string(c.days));
    exported_.clear();
    skipped_.clear();
    Answer(Ok(XmlStrMessage({ExportTask("ZAKUP", c.first_day, c.days)})));
    TdmDRAVO client(erp_, "0012", dravo_.Url(), ClientSetup());
    client.Raportuj();
    ASSERT_EQ(exported_.size(), c.exported);
    EXPECT_EQ(exported_.back().second,
              AddDays(DateOf(exported_.front().second), static_cast<int>(c.exported) - 1));
    EXPECT_LE(exported_.back().second, MakeLocalTime(2026, 3, 10));
    EXPECT_EQ(skipped_.size(), c.skipped ? 1u : 0u);
  }
}

// A refusal by result code is no error: the answer is not read, nothing runs, the flag keeps its
// value and the service's text goes back to the caller.
TEST_F(TdmDravoTest, ResultCodeOtherThanZeroLeavesTheAnswerUnread) {
  test::SimulatedErp erp(tds_, {.database = "ERP1"});
  erp_.OpenErpDatabase(tds_.DataSource(), "ERP1", true);
  TdmDRAVO client(erp_, "0012", dravo_.Url(), ClientSetup());
  Answer(Ok(XmlStrMessage({{"CZY_AKTUALIZOWAC", std::nullopt, 1}})));
  ASSERT_TRUE(client.Raportuj().update);

  DravoAnswer refused = Ok(
      XmlStrMessage({ExportTask("ALL", "2026-03-01", 2), {"CZY_AKTUALIZOWAC", std::nullopt, 0}}));
  refused.result = 7;
  refused.komunikat = "Instalacja zablokowana";
  Answer(refused);
  std::string komunikat;
  EXPECT_FALSE(client.WywolajDravo(DravoTask::RAP, nullptr, komunikat));
  EXPECT_EQ(komunikat, "Instalacja zablokowana");
  EXPECT_TRUE(client.CzyAktualizowac());
  EXPECT_EQ(client.Raportuj().update, false);
  EXPECT_EQ(exported_.size(), 0u);
  EXPECT_EQ(tds_.CallsOf("IE_KVX_DRAVO_ROZCZYTAJ_XML").size(), 1u);
  EXPECT_EQ(test::FilesIn(dir_.path()), std::vector<std::string>{"dane.sqlite"});  // no log
}

std::string UpdateRequest(const std::string& wanted_version) {
  return std::string(R"(<?xml version="1.0" encoding="windows-1250"?>)") +
         R"(<XML_APK WERSJA_XML="1.0" ID_APLIKACJI=")" + ApplicationId +
         R"(" NAZWA_APLIKACJI="TervoKVXExporter" ZADANIE="AKTUALIZACJA">)"
         R"(<PARAMETRY NAZWA="WERSJA_PROTOKOLU" WARTOSC_INT="6"/>)"
         R"(<PARAMETRY NAZWA="WERSJA_EXE" WARTOSC_STR="3.0.0.0"/>)"
         R"(<PARAMETRY NAZWA="WERSJA" WARTOSC_STR=")" + wanted_version + R"("/>)" +
         R"(<PARAMETRY NAZWA="PLATFORMA" WARTOSC_STR=")" + PlatformName() + R"("/>)" +
         R"(<PARAMETRY NAZWA="KVX_ID_PS" WARTOSC_STR="0012"/></XML_APK>)";
}

// The update request asks for the version that the last answer on the client named, for this
// build's platform; before any answer it asks with an empty version. Its answer's package reaches
// the stream.
TEST_F(TdmDravoTest, UpdateRequestAsksForTheVersionTheLastAnswerNamed) {
  test::SimulatedErp erp(tds_, {.database = "ERP1"});
  erp_.OpenErpDatabase(tds_.DataSource(), "ERP1", true);
  dravo_.OnCall([](const DravoCall& call) {
    if (test::RequestTask(call.xml_apk) == "RAPORT") {
      return Ok(XmlStrMessage({{"WERSJA", "3.1.0.0"}, {"CZY_AKTUALIZOWAC", std::nullopt, 1}}));
    }
    return Ok(XmlStrMessage(
        {}, "paczka " + test::RequestParameter(call.xml_apk, "WERSJA").value_or("?")));
  });
  TdmDRAVO client(erp_, "0012", dravo_.Url(), ClientSetup());
  std::string komunikat;

  std::ostringstream first;
  EXPECT_TRUE(client.WywolajDravo(DravoTask::AKT, &first, komunikat));
  EXPECT_EQ(first.str(), "paczka ");
  ASSERT_TRUE(client.Raportuj().update);
  std::ostringstream package;
  EXPECT_TRUE(client.WywolajDravo(DravoTask::AKT, &package, komunikat));
  EXPECT_EQ(package.str(), "paczka 3.1.0.0");

  EXPECT_EQ(dravo_.Problems(), std::vector<std::string>{});
  const std::vector<DravoCall> calls = dravo_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].xml_apk, UpdateRequest(""));
  EXPECT_EQ(calls[2].xml_apk, UpdateRequest("3.1.0.0"));
  const auto sent = tds_.CallsOf("IE_KVX_DRAVO_STWORZ_XML").at(2).params;
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(std::get<std::string>(sent[0].value), "AKT");
  EXPECT_EQ(std::get<std::string>(sent[5].value), "3.1.0.0");
  EXPECT_EQ(std::get<std::string>(sent[6].value), PlatformName());
  EXPECT_EQ(exported_.size(), 0u);
}

// A database still registered with the previous protocol version opens (the next installation
// brings it up to date) and takes the report; only the update request needs the new procedure.
TEST_F(TdmDravoTest, ReportGoesThroughProceduresOfThePreviousProtocol) {
  test::SimulatedErp erp(tds_, {.database = "ERP1", .protocol_version = 5});
  erp_.OpenErpDatabase(tds_.DataSource(), "ERP1", true);
  Answer(Ok(XmlStrMessage({{"WERSJA", "3.1.0.0"}, {"CZY_AKTUALIZOWAC", std::nullopt, 1}})));
  TdmDRAVO client(erp_, "0012", dravo_.Url(), ClientSetup());

  EXPECT_TRUE(client.Raportuj().update);
  std::ostringstream package;
  std::string komunikat;
  try {
    client.WywolajDravo(DravoTask::AKT, &package, komunikat);
    ADD_FAILURE() << "the update request went through procedures without its arguments";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("too many arguments"), std::string::npos) << e.what();
  }
  EXPECT_EQ(dravo_.Calls().size(), 1u);
}

TEST_F(TdmDravoTest, ClientNeedsAnOpenConnection) {
  try {
    TdmDRAVO client(erp_, "0012", dravo_.Url(), ClientSetup());
    ADD_FAILURE() << "created";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "TdmDRAVO: brak połaczenia z bazą Tervo.");
  }
}

// The package arrives byte for byte, whatever the bytes, in pieces, at the stream's position.
TEST_F(TdmDravoTest, PackageIsWrittenIntoTheStreamAsBytes) {
  test::SimulatedErp erp(tds_, {.database = "ERP1"});
  erp_.OpenErpDatabase(tds_.DataSource(), "ERP1", true);
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);

  std::ostringstream package;
  package << "PK";
  RozczytajXMLBinary(erp_.Connection(), XmlStrMessage({}, bytes), &package);
  EXPECT_TRUE(package.str() == "PK" + bytes) << package.str().size();

  std::ostringstream none;
  RozczytajXMLBinary(erp_.Connection(), XmlStrMessage({}), &none);
  EXPECT_EQ(none.str(), "");
  try {
    RozczytajXMLBinary(erp_.Connection(), XmlStrMessage({}), nullptr);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Klasa TMemoryStream przekazana do metody nie została utworzona.");
  }
}

}  // namespace
}  // namespace kvx
