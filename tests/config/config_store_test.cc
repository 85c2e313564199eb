/*
 * Drives ConfigStore against a SQLite file in a temporary directory, then opens that file directly
 * with SqliteDb to see what really landed on disk. The tests cover creating both tables and the
 * KONFIG_APP parameters, upgrading older KONFIGURACJA layouts by adding columns, cutting texts to
 * column lengths and storing them as Windows-1250, reading the parallel-locations parameter
 * strictly, waiting for another writer's lock, reading foreign date forms, and refusing files the
 * store cannot use. Some tests pair the store with LocationTable to check that the table's saves
 * and UpdateLocation leave each other's columns alone.
 */
#include "config/config_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/location_table.h"
#include "config/sqlite_db.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

const std::vector<std::string> kAllColumns = {
    "ID", "SERWER", "BAZA", "ID_PS", "NAZWA_PS", "LOKALIZACJA_PS", "LISTA_REJESTROW",
    "LISTA_MAGAZYNOW", "KATALOG_DOCELOWY", "FTP_CZY_WYSYLAC", "FTP_HOST", "FTP_UZYTKOWNIK",
    "FTP_HASLO", "FTP_KATALOG", "FTP_CZY_TRYB_PASYWNY", "FTP_PROXY_CZY_UZYWAC", "FTP_PROXY_ADRES",
    "FTP_PROXY_PORT", "FTP_PROXY_UZYTKOWNIK", "FTP_PROXY_HASLO", "ID_PS_PAYBACK", "CZY_PS_Z_TERVO",
    "CENY_OSTATNIA_DATA_EKSPORTU_CAL", "FTP_PROTOKOL"};

// Each test gets its own directory; File() is the one path both the store and the raw readers
// open.
class ConfigStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_.path() / "dane.sqlite"; }

  // Reads straight from the file, past the store, to see what it really holds.
  std::vector<std::string> Columns() {
    // Column 1 of each table_info row is the column's name. A new connection is opened per call,
    // so it sees only what the store has committed.
    SqliteDb db(File());
    SqliteStatement query(db, "PRAGMA table_info(KONFIGURACJA)");
    std::vector<std::string> names;
    while (query.Step()) names.push_back(query.Bytes(1));
    return names;
  }
  // Returns the first column of the first row as raw bytes, so texts come back in the file's own
  // encoding, not converted. "<no row>" marks an empty result so it cannot pass for an empty cell.
  std::string RawValue(const std::string& sql) {
    SqliteDb db(File());
    SqliteStatement query(db, sql);
    return query.Step() ? query.Bytes(0) : "<no row>";
  }

  test::ScopedTempDir dir_;
};

TEST_F(ConfigStoreTest, FreshFileHasBothTablesAndTheirParameters) {
  { ConfigStore store(File()); }
  EXPECT_EQ(Columns(), kAllColumns);
  EXPECT_EQ(RawValue("SELECT COUNT(*) FROM KONFIG_APP"), "2");
  EXPECT_EQ(RawValue("SELECT NAZWA_WYSWIETLANA FROM KONFIG_APP"), "Adres webservice DRAVO");
  // Windows-1250: "ś" is 0x9C.
  EXPECT_EQ(RawValue("SELECT NAZWA_WYSWIETLANA || '=' || WARTOSC FROM KONFIG_APP "
                     "WHERE NAZWA = 'LICZBA_LOKALIZACJI_JEDNOCZESNIE'"),
            "Liczba lokalizacji eksportowanych jednocze\x9Cnie=1");

  ConfigStore store(File());
  EXPECT_EQ(Columns(), kAllColumns);
  EXPECT_EQ(RawValue("SELECT COUNT(*) FROM KONFIG_APP"), "2");
  EXPECT_NE(store.GetAppParameter(kDravoAddressParameter).find("/Dravo-OUT/DravoService.dll/soap/IDravoService"),
            std::string::npos);
  // An unknown parameter name gives an empty string rather than an error.
  EXPECT_EQ(store.GetAppParameter("NIE_MA"), "");
  EXPECT_EQ(store.ParallelLocations(), 1);
}

// A file from before the parameter gets it with 1, today's one-at-a-time order, and keeps its
// other parameter. What /AUTO takes is a number from 1 to 32; anything else gives 1, said once.
TEST_F(ConfigStoreTest, ParallelLocationsReachOldFilesAndAreReadStrictly) {
  {
    SqliteDb old(File());
    old.Execute("CREATE TABLE KONFIGURACJA (ID INTEGER PRIMARY KEY AUTOINCREMENT, SERWER "
                "VARCHAR(200))");
    old.Execute("CREATE TABLE KONFIG_APP (NAZWA VARCHAR(50), NAZWA_WYSWIETLANA VARCHAR(100), "
                "WARTOSC VARCHAR(255))");
    old.Execute("INSERT INTO KONFIG_APP VALUES ('ADRES_WEBSERVICE_DRAVO', 'Adres webservice "
                "DRAVO', 'http://127.0.0.1:1/soap')");
  }
  { EXPECT_EQ(ConfigStore(File()).ParallelLocations(), 1); }
  EXPECT_EQ(RawValue("SELECT COUNT(*) FROM KONFIG_APP"), "2");
  EXPECT_EQ(ConfigStore(File()).GetAppParameter(kDravoAddressParameter), "http://127.0.0.1:1/soap");
  { ConfigStore(File()).SetAppParameter(kParallelLocationsParameter, "8"); }
  EXPECT_EQ(ConfigStore(File()).ParallelLocations(), 8);

  // Surrounding spaces are accepted (" 4 " gives 4); 0, 33, 100, negatives, trailing letters and
  // an empty text all fall back to 1.
  const struct {
    const char* stored;
    int taken;
  } cases[] = {{"32", 32}, {" 4 ", 4}, {"1", 1}, {"0", 1}, {"33", 1},
               {"-2", 1},  {"4x", 1},  {"", 1},  {"100", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ConfigStore store(File());
    std::vector<std::string> notes;
    store.ReportUnreadableCellsTo([&](const std::string& note) { notes.push_back(note); });
    store.SetAppParameter(kParallelLocationsParameter, c.stored);
    EXPECT_EQ(store.ParallelLocations(), c.taken);
    EXPECT_EQ(store.ParallelLocations(), c.taken);
    // A note is expected only when the fallback was used: "1" is read as written and gives none,
    // while "33" gives 1 and one note. ParallelLocations is called twice per store, so the note
    // must come only once.
    EXPECT_EQ(notes.size(), c.stored == std::string("1") || c.taken != 1 ? 0u : 1u);
  }
}

// A value set through one store reaches a store opened later on the same file.
TEST_F(ConfigStoreTest, ChangedParameterSurvivesRestart) {
  { ConfigStore(File()).SetAppParameter(kDravoAddressParameter, "http://127.0.0.1:1/soap"); }
  EXPECT_EQ(ConfigStore(File()).GetAppParameter(kDravoAddressParameter), "http://127.0.0.1:1/soap");
}

// Files of the first version (the 20 created columns) and of the version before the transport column
// get what they miss; rows, IDs and values stay, and every old row goes on with plain FTP.
TEST_F(ConfigStoreTest, OldFileGetsTheMissingColumnsWithRowsIntact) {
  // The 20-column layout of the first version; the second version in versions appends three more
  // columns.
  const std::string created =
      "CREATE TABLE KONFIGURACJA (ID INTEGER PRIMARY KEY AUTOINCREMENT, SERWER VARCHAR(200), "
      "BAZA VARCHAR(200), ID_PS VARCHAR(20), NAZWA_PS VARCHAR(50), LOKALIZACJA_PS VARCHAR(255), "
      "LISTA_REJESTROW VARCHAR(200), LISTA_MAGAZYNOW VARCHAR(200), KATALOG_DOCELOWY VARCHAR(255), "
      "FTP_CZY_WYSYLAC BOOLEAN, FTP_HOST VARCHAR(255), FTP_UZYTKOWNIK VARCHAR(255), "
      "FTP_HASLO VARCHAR(255), FTP_KATALOG VARCHAR(255), FTP_CZY_TRYB_PASYWNY BOOLEAN DEFAULT "
      "FALSE, FTP_PROXY_CZY_UZYWAC BOOLEAN, FTP_PROXY_ADRES VARCHAR(50), FTP_PROXY_PORT INTEGER, "
      "FTP_PROXY_UZYTKOWNIK VARCHAR(128), FTP_PROXY_HASLO VARCHAR(128)";
  const struct {
    const char* name;
    std::string create;
  } versions[] = {
      {"first version", created + ")"},
      {"without the transport", created + ", ID_PS_PAYBACK VARCHAR(8), CZY_PS_Z_TERVO BOOLEAN, "
                                          "CENY_OSTATNIA_DATA_EKSPORTU_CAL DATETIME)"},
  };
  for (const auto& version : versions) {
    SCOPED_TRACE(version.name);
    // Each version starts from no file, so the store cannot reuse columns added in the previous
    // pass.
    std::filesystem::remove(File());
    {
      SqliteDb old(File());
      old.Execute(version.create);
      // Row 3 has FTP_HOST set and row 7 does not, so both a filled and a NULL cell must survive
      // the column additions.
      old.Execute(
          "INSERT INTO KONFIGURACJA (ID, SERWER, ID_PS, FTP_HOST) VALUES (3, 'a', '0003', 'h')");
      old.Execute("INSERT INTO KONFIGURACJA (ID, SERWER, ID_PS) VALUES (7, 'b', '0007')");
    }
    {
      ConfigStore store(File());
      EXPECT_EQ(Columns(), kAllColumns);
      // The added FTP_PROTOKOL column is filled with "FTP" in the file itself, not only when rows
      // are read.
      EXPECT_EQ(RawValue("SELECT FTP_PROTOKOL FROM KONFIGURACJA WHERE ID=3"), "FTP");
      const auto rows = store.ReadLocations();
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0].ID, 3);
      EXPECT_EQ(rows[0].ID_PS, "0003");
      EXPECT_EQ(rows[0].FTP_HOST, "h");
      EXPECT_EQ(rows[0].FTP_PROTOKOL, "FTP");
      EXPECT_EQ(rows[1].ID, 7);
      // An absent moment stays an empty optional, not some default time.
      EXPECT_FALSE(rows[1].CENY_OSTATNIA_DATA_EKSPORTU_CAL.has_value());

      ExportLocation chosen = rows[0];
      chosen.FTP_PROTOKOL = "SFTP";
      store.UpdateLocation(chosen);
    }
    // Chosen once, kept across starts and by the table's own saves.
    ConfigStore store(File());
    LocationTable table(store);
    table.Open();
    table.Current().CENY_OSTATNIA_DATA_EKSPORTU_CAL = MakeLocalTime(2014, 3, 6, 6, 0, 0);
    table.SaveCurrent();
    EXPECT_EQ(Columns(), kAllColumns);
    EXPECT_EQ(store.ReadLocation(3)->FTP_PROTOKOL, "SFTP");
    EXPECT_EQ(store.ReadLocation(7)->FTP_PROTOKOL, "FTP");
  }
}

// LISTA_REJESTROW holds 200 characters, so 300 are cut to 200.
TEST_F(ConfigStoreTest, TextsAreCutToTheirColumnAndStoredAsWindows1250) {
  ConfigStore store(File());
  ExportLocation location;
  location.LISTA_REJESTROW = std::string(300, 'R');
  location.NAZWA_PS = "Sklep Łódź–Żabieniec";  // the dash is 0x96 in Windows-1250
  // 254 + 2 Polish letters = 256 characters, one over the 255 allowed; keeping exactly one letter
  // shows the cut counts characters, not UTF-8 bytes.
  location.LOKALIZACJA_PS = std::string(254, 'x') + "ąę";
  location.FTP_PROXY_PORT = 2121;
  location.FTP_CZY_TRYB_PASYWNY = true;
  location.ID = store.InsertLocation(location);

  const auto saved = store.ReadLocation(location.ID);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->LISTA_REJESTROW, std::string(200, 'R'));
  EXPECT_EQ(saved->NAZWA_PS, "Sklep Łódź–Żabieniec");
  EXPECT_EQ(saved->LOKALIZACJA_PS, std::string(254, 'x') + "ą");  // 255 characters
  EXPECT_EQ(saved->FTP_PROXY_PORT, 2121);
  EXPECT_TRUE(saved->FTP_CZY_TRYB_PASYWNY);
  // The raw cell holds one byte per letter, the Windows-1250 form, not the UTF-8 text set above.
  EXPECT_EQ(RawValue("SELECT NAZWA_PS FROM KONFIGURACJA"), "Sklep \xa3\xf3" "d\x9f\x96\xaf" "abieniec");
}

// Every text column keeps exactly its declared number of characters and cuts the rest.
TEST_F(ConfigStoreTest, EveryTextColumnIsCutAtItsLength) {
  // Member pointers let a single loop fill and check every text column of ExportLocation.
  const struct {
    const char* name;
    std::string ExportLocation::*member;
    std::size_t length;
  } columns[] = {
      {"SERWER", &ExportLocation::SERWER, 200},
      {"BAZA", &ExportLocation::BAZA, 200},
      {"ID_PS", &ExportLocation::ID_PS, 20},
      {"NAZWA_PS", &ExportLocation::NAZWA_PS, 50},
      {"LOKALIZACJA_PS", &ExportLocation::LOKALIZACJA_PS, 255},
      {"LISTA_REJESTROW", &ExportLocation::LISTA_REJESTROW, 200},
      {"LISTA_MAGAZYNOW", &ExportLocation::LISTA_MAGAZYNOW, 200},
      {"KATALOG_DOCELOWY", &ExportLocation::KATALOG_DOCELOWY, 255},
      {"FTP_HOST", &ExportLocation::FTP_HOST, 255},
      {"FTP_UZYTKOWNIK", &ExportLocation::FTP_UZYTKOWNIK, 255},
      {"FTP_HASLO", &ExportLocation::FTP_HASLO, 255},
      {"FTP_KATALOG", &ExportLocation::FTP_KATALOG, 255},
      {"FTP_PROXY_ADRES", &ExportLocation::FTP_PROXY_ADRES, 50},
      {"FTP_PROXY_UZYTKOWNIK", &ExportLocation::FTP_PROXY_UZYTKOWNIK, 128},
      {"FTP_PROXY_HASLO", &ExportLocation::FTP_PROXY_HASLO, 128},
      {"ID_PS_PAYBACK", &ExportLocation::ID_PS_PAYBACK, 8},
  };
  ConfigStore store(File());
  ExportLocation location;
  // One more character than the column holds, the last of them a Polish letter.
  for (const auto& c : columns) location.*c.member = std::string(c.length - 1, 'x') + "żź";
  location.ID = store.InsertLocation(location);
  const auto saved = store.ReadLocation(location.ID);
  ASSERT_TRUE(saved);
  for (const auto& c : columns) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((*saved).*c.member, std::string(c.length - 1, 'x') + "ż");
  }
}

// A scheduled run meets the file while the window mode saves a location: it waits for the lock
// instead of failing with "database is locked".
TEST_F(ConfigStoreTest, WaitsForAWriterHoldingTheFile) {
  // The other connection takes the write lock with BEGIN IMMEDIATE and keeps it for 300 ms;
  // SetAppParameter must wait that long rather than throw.
  ConfigStore store(File());
  SqliteDb other(File());
  other.Execute("BEGIN IMMEDIATE");
  other.Execute("UPDATE KONFIG_APP SET WARTOSC = WARTOSC");
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Execute("COMMIT");
  });
  EXPECT_NO_THROW(store.SetAppParameter(kDravoAddressParameter, "http://127.0.0.1:1/soap"));
  writer.join();
  EXPECT_EQ(store.GetAppParameter(kDravoAddressParameter), "http://127.0.0.1:1/soap");
}

// location never received the moment set through the table, yet after UpdateLocation the row still
// holds it: UpdateLocation leaves that column as it is.
TEST_F(ConfigStoreTest, EditorLeavesThePriceMomentAndTheTableSavesIt) {
  ConfigStore store(File());
  ExportLocation location;
  location.ID_PS = "1";
  location.ID = store.InsertLocation(location);

  LocationTable table(store);
  table.Open();
  table.Current().CENY_OSTATNIA_DATA_EKSPORTU_CAL = MakeLocalTime(2014, 3, 6, 6, 0, 0);
  table.SaveCurrent();

  location.NAZWA_PS = "po edycji";
  store.UpdateLocation(location);
  const auto rows = store.ReadLocations();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].NAZWA_PS, "po edycji");
  EXPECT_EQ(rows[0].CENY_OSTATNIA_DATA_EKSPORTU_CAL, MakeLocalTime(2014, 3, 6, 6, 0, 0));
}

// Moments another tool or an older program stored are read in the forms SQLite's date functions
// and the window toolkit's date type use; a cell no form reads is taken as empty, said once, and
// never keeps the other rows from being read.
TEST_F(ConfigStoreTest, ForeignMomentsAreReadAndAnUnreadableOneCostsOnlyItsCell) {
  // Each cell is an SQL literal inserted as written, so quoted ones are stored as text and bare
  // ones as numbers. The expected values show fractional seconds dropped, "Z" not shifting the
  // time and a date alone giving midnight.
  const std::pair<const char*, std::optional<LocalTime>> cells[] = {
      {"'2014-03-05 06:30:07'", MakeLocalTime(2014, 3, 5, 6, 30, 7)},
      {"'2014-03-05T06:30:07'", MakeLocalTime(2014, 3, 5, 6, 30, 7)},
      {"'2014-03-05 06:30:07.123'", MakeLocalTime(2014, 3, 5, 6, 30, 7)},
      {"'2014-03-05T06:30:07Z'", MakeLocalTime(2014, 3, 5, 6, 30, 7)},
      {"'2014-03-05 06:30'", MakeLocalTime(2014, 3, 5, 6, 30, 0)},
      {"'2014-03-05'", MakeLocalTime(2014, 3, 5)},
      {"41703.5", MakeLocalTime(2014, 3, 5, 12, 0, 0)},
      {"2456721.5", MakeLocalTime(2014, 3, 5)},
      {"1394001007", MakeLocalTime(2014, 3, 5, 6, 30, 7)},
      {"'wczoraj'", std::nullopt},
      {"'2014-02-30'", std::nullopt},
      {"'2014-03-05 25:00'", std::nullopt},
      {"1e300", std::nullopt},
  };
  {
    // The store is opened first only to create the table; rows then go in past it, through a
    // separate connection.
    ConfigStore store(File());
    SqliteDb db(File());
    int id = 1;
    for (const auto& [cell, expected] : cells) {
      db.Execute("INSERT INTO KONFIGURACJA (ID, ID_PS, CENY_OSTATNIA_DATA_EKSPORTU_CAL) VALUES (" +
                 std::to_string(id++) + ", 'x', " + cell + ")");
    }
  }
  // The cells get IDs 1 to 13 in order, so 'wczoraj' is ID 10, as notes[0] names it. Four cells
  // are unreadable, and reading all rows twice still gives four notes.
  ConfigStore store(File());
  std::vector<std::string> notes;
  store.ReportUnreadableCellsTo([&](const std::string& note) { notes.push_back(note); });
  for (int read = 0; read < 2; ++read) {
    const auto rows = store.ReadLocations();
    ASSERT_EQ(rows.size(), std::size(cells));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].CENY_OSTATNIA_DATA_EKSPORTU_CAL, cells[i].second) << cells[i].first;
    }
  }
  ASSERT_EQ(notes.size(), 4u);  // once per unreadable cell, however often it is read
  EXPECT_EQ(notes[0],
            "Nieczytelna data w konfiguracji (lokalizacja ID 10, "
            "CENY_OSTATNIA_DATA_EKSPORTU_CAL = \"wczoraj\"): przyjęto, że jej nie ma.");
}

TEST_F(ConfigStoreTest, BadFilesAreReportedAndNeverOverwritten) {
  // A path in a missing directory makes the constructor throw without creating that directory.
  EXPECT_THROW(ConfigStore(dir_.path() / "Dane" / "dane.sqlite"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Dane"));

  // A file that is not a database makes the store throw, and its bytes must be left exactly as
  // they were.
  const std::string garbage(4096, 'G');
  std::ofstream(File(), std::ios::binary) << garbage;
  EXPECT_THROW(ConfigStore{File()}, std::runtime_error);
  std::ifstream in(File(), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), garbage);
}

}  // namespace
}  // namespace kvx
