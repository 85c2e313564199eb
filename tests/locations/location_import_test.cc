/*
 * Tests ImportLocations and ImportAllLocations, which call an ERP database's procedure for points
 * of sale and write each returned row into the KONFIGURACJA table of the SQLite config store.
 * PointsOfSale answers that procedure from a list the tests change between imports. The fixture
 * seeds rows, runs an import against database ERP and reads the store back. The tests pin down
 * matching by ID_PS, which local columns survive, cutting of long texts, all-or-nothing writes on
 * failure, the table's current row after an import, and the ERP connection being closed
 * afterwards.
 */
#include "locations/location_import.h"

#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "common/code_page.h"
#include "config/sqlite_db.h"
#include "support/erp_simulation.h"
#include "support/tds_server.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using test::TdsColumn;
using test::TdsDatabase;
using test::TdsError;
using test::TdsReply;
using test::TdsRequest;
using test::TdsResultSet;
using test::TdsServer;
using test::TdsType;
using test::TdsValue;

// One database's answer to O_KVX_POBIERZ_PARAMETRY_Z_TERVO, changeable between imports.
class PointsOfSale {
 public:
  // Two handlers are registered: the protocol-version query always answers 6, and the import
  // procedure answers the current rows, followed by an error if one is set.
  void AttachTo(TdsDatabase& db) {
    db.OnStatementContaining("FROM WERSJE_PROTOKOLOW", [](const TdsRequest&) {
      TdsReply reply;
      reply.results.push_back(
          TdsResultSet{{TdsColumn{"WERSJA_PROTOKOLU", TdsType::kInt}}, {{TdsValue{std::int64_t{6}}}}, {}});
      return reply;
    });
    // The handler captures this, so the object must live as long as the database may call it; both
    // handlers read state under the lock.
    db.OnProcedure(kLocationImportProcedure, [this](const TdsRequest&) {
      std::lock_guard lock(mutex_);
      TdsReply reply;
      reply.results.push_back(Result());
      // The error, number 50000 with severity 16, comes after the result set, so the rows arrive
      // first and the import must still fail as a whole.
      if (!error_.empty()) reply.errors.push_back(TdsError{50000, 1, 16, error_, ""});
      return reply;
    });
  }

  void Add(TervoLocationRow row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(std::move(row));
  }
  // An empty message clears the error, which lets a later case run without the earlier case's
  // failure.
  void FailAfterRows(std::string message) {
    std::lock_guard lock(mutex_);
    error_ = std::move(message);
  }

 private:
  // Runs under mutex_ from the procedure handler; the cell order must match LocationImportColumns.
  TdsResultSet Result() const {
    TdsResultSet result;
    result.columns = test::LocationImportColumns();
    for (const auto& r : rows_) {
      result.rows.push_back({r.ID_PS, r.ID_PS_PAYBACK, r.NAZWA_PS, r.LOKALIZACJA, r.LISTA_REJESTROW,
                             r.LISTA_MAGAZYNOW, r.FTP_HOST, r.FTP_UZYTKOWNIK, r.FTP_HASLO,
                             r.FTP_KATALOG, r.FTP_CZY_TRYB_PASYWNY});
    }
    return result;
  }

  // Guards rows_ and error_, which the test writes and the procedure handler reads.
  std::mutex mutex_;
  std::vector<TervoLocationRow> rows_;
  std::string error_;
};

// A full row with Polish letters in several texts, so the Windows-1250 storage is exercised; only
// ID_PS and the name vary.
TervoLocationRow PointOfSale(std::string id_ps, std::string name) {
  TervoLocationRow row;
  row.ID_PS = std::move(id_ps);
  row.ID_PS_PAYBACK = "PB01";
  row.NAZWA_PS = std::move(name);
  row.LOKALIZACJA = "Łódź, ul. Żółkiewskiego 5";
  row.LISTA_REJESTROW = "R1;R2";
  row.LISTA_MAGAZYNOW = "M1";
  row.FTP_HOST = "ftp.example.pl";
  row.FTP_UZYTKOWNIK = "użytkownik";
  row.FTP_HASLO = "hasło";
  row.FTP_KATALOG = "kvx/in";
  row.FTP_CZY_TRYB_PASYWNY = true;
  return row;
}

class LocationImportTest : public ::testing::Test {
 protected:
  // Attaching in the constructor gives every test a database ERP at version 6 with an empty list.
  LocationImportTest() { erp_db_.AttachTo(server_.AddDatabase("ERP")); }

  // The ID the store assigns is kept, so a test can save further changes to the same row and
  // compare IDs later.
  ExportLocation Seed(std::string id_ps, std::string database) {
    ExportLocation location;
    location.SERWER = server_.DataSource();
    location.BAZA = std::move(database);
    location.ID_PS = std::move(id_ps);
    location.ID = store_.InsertLocation(location);
    return location;
  }
  // Every import reads only database ERP on this server.
  void Import() { ImportLocations(erp_, table_, store_, server_.DataSource(), "ERP"); }

  test::ScopedTempDir dir_;
  AppPaths paths_{dir_.path()};
  TdsServer server_;
  PointsOfSale erp_db_;
  ErpConnection erp_{paths_};
  ConfigStore store_{dir_.path() / "dane.sqlite"};
  LocationTable table_{store_};
};

TEST_F(LocationImportTest, AddsNewPointsOfSaleAsImportedFtpLocations) {
  erp_db_.Add(PointOfSale("PS1", "Sklep Łódź"));
  TervoLocationRow second = PointOfSale("PS2", "Sklep Kraków");
  second.FTP_CZY_TRYB_PASYWNY = false;
  erp_db_.Add(second);

  Import();

  const auto rows = store_.ReadLocations();
  ASSERT_EQ(rows.size(), 2u);
  const ExportLocation& first = rows[0];
  EXPECT_EQ(first.SERWER, server_.DataSource());
  EXPECT_EQ(first.BAZA, "ERP");
  EXPECT_EQ(first.ID_PS, "PS1");
  EXPECT_EQ(first.ID_PS_PAYBACK, "PB01");
  EXPECT_EQ(first.NAZWA_PS, "Sklep Łódź");
  EXPECT_EQ(first.LOKALIZACJA_PS, "Łódź, ul. Żółkiewskiego 5");
  EXPECT_EQ(first.LISTA_REJESTROW, "R1;R2");
  EXPECT_EQ(first.LISTA_MAGAZYNOW, "M1");
  // KATALOG_DOCELOWY is not among the procedure's columns and stays empty; FTP_CZY_WYSYLAC is set
  // on for imported rows.
  EXPECT_EQ(first.KATALOG_DOCELOWY, "");
  EXPECT_TRUE(first.FTP_CZY_WYSYLAC);
  EXPECT_EQ(first.FTP_HOST, "ftp.example.pl");
  EXPECT_EQ(first.FTP_UZYTKOWNIK, "użytkownik");
  EXPECT_EQ(first.FTP_HASLO, "hasło");
  EXPECT_EQ(first.FTP_KATALOG, "kvx/in");
  EXPECT_TRUE(first.FTP_CZY_TRYB_PASYWNY);
  EXPECT_TRUE(first.CZY_PS_Z_TERVO);
  EXPECT_EQ(rows[1].ID_PS, "PS2");
  EXPECT_FALSE(rows[1].FTP_CZY_TRYB_PASYWNY);
  EXPECT_TRUE(rows[1].CZY_PS_Z_TERVO);
  // One procedure call for the one database, and the connection is closed again afterwards.
  EXPECT_EQ(server_.CallsOf(kLocationImportProcedure).size(), 1u);
  EXPECT_FALSE(erp_.IsOpen());
}

TEST_F(LocationImportTest, ReimportOverwritesKnownRowsByIdPsAndKeepsTheirOwnSettings) {
  ExportLocation moved = Seed("PS1", "INNA");
  moved.KATALOG_DOCELOWY = "/dane/eksport";
  moved.FTP_CZY_WYSYLAC = false;
  moved.FTP_PROXY_CZY_UZYWAC = true;
  moved.FTP_PROXY_ADRES = "proxy.lan";
  moved.FTP_PROXY_PORT = 8021;
  moved.CENY_OSTATNIA_DATA_EKSPORTU_CAL = MakeLocalTime(2026, 3, 1, 12, 30);
  store_.SaveLocationRow(moved);
  Seed("ps2", "ERP");  // ID_PS compares with letter case: not PS2
  erp_db_.Add(PointOfSale("PS1", "Sklep Łódź"));
  erp_db_.Add(PointOfSale("PS2", "Sklep Kraków"));

  // The second import must find the rows the first one wrote rather than add them again, which
  // keeps the count at three.
  Import();
  Import();

  const auto rows = store_.ReadLocations();
  ASSERT_EQ(rows.size(), 3u);
  const ExportLocation& first = rows[0];
  EXPECT_EQ(first.ID, moved.ID);
  // BAZA, the name, KATALOG_DOCELOWY and FTP_CZY_WYSYLAC are overwritten, while the proxy settings
  // and the last price export time are kept.
  EXPECT_EQ(first.BAZA, "ERP");
  EXPECT_EQ(first.NAZWA_PS, "Sklep Łódź");
  EXPECT_EQ(first.KATALOG_DOCELOWY, "");
  EXPECT_TRUE(first.FTP_CZY_WYSYLAC);
  EXPECT_TRUE(first.CZY_PS_Z_TERVO);
  EXPECT_TRUE(first.FTP_PROXY_CZY_UZYWAC);
  EXPECT_EQ(first.FTP_PROXY_ADRES, "proxy.lan");
  EXPECT_EQ(first.FTP_PROXY_PORT, 8021);
  EXPECT_EQ(first.CENY_OSTATNIA_DATA_EKSPORTU_CAL, MakeLocalTime(2026, 3, 1, 12, 30));
  EXPECT_EQ(rows[1].ID_PS, "ps2");
  // The new PS2 gets a row of its own after ps2.
  EXPECT_EQ(rows[2].ID_PS, "PS2");
}

// Every cell of KONFIGURACJA as SQLite holds it (quote(): NULL, number or 'text'), one line per
// row in ID order, columns in table order (ID, SERWER, BAZA, ..., CENY_OSTATNIA_DATA_EKSPORTU_CAL,
// FTP_PROTOKOL), the Windows-1250 bytes shown as UTF-8.
std::vector<std::string> StoredCells(const std::filesystem::path& file) {
  SqliteDb db(file);
  std::string columns;
  {
    // This statement only reads the column names, and it is destroyed at the block's end before
    // the real query is prepared.
    SqliteStatement all(db, "SELECT * FROM KONFIGURACJA");
    for (int i = 0; i < all.ColumnCount(); ++i) {
      // This builds "quote(ID) || '|' || quote(SERWER) ..." so each row comes back as one text
      // column.
      columns += (i ? " || '|' || quote(" : "quote(") + all.ColumnName(i) + ")";
    }
  }
  SqliteStatement query(db, "SELECT " + columns + " FROM KONFIGURACJA ORDER BY ID");
  std::vector<std::string> rows;
  while (query.Step()) rows.push_back(Cp1250ToUtf8(query.Bytes(0)));
  return rows;
}

// Known rows updated (one of them twice in the import), new rows (one ID_PS twice), a row the
// import does not name, a row older than the later columns (NULLs), cut texts and Polish letters:
// the import leaves exactly these cells, column by column.
TEST_F(LocationImportTest, StoresExactlyTheseCells) {
  ExportLocation known = Seed("PS1", "INNA");
  known.KATALOG_DOCELOWY = "/dane/eksport";
  known.FTP_CZY_WYSYLAC = false;
  known.FTP_PROXY_CZY_UZYWAC = true;
  known.FTP_PROXY_ADRES = "proxy.lan";
  known.FTP_PROXY_PORT = 8021;
  known.FTP_PROXY_UZYTKOWNIK = "pośrednik";
  known.FTP_PROXY_HASLO = "tajne";
  known.ID_PS_PAYBACK = "STARY";
  known.CENY_OSTATNIA_DATA_EKSPORTU_CAL = MakeLocalTime(2026, 3, 1, 12, 30, 15);
  known.FTP_PROTOKOL = "SFTP";
  store_.SaveLocationRow(known);
  Seed("ps2", "ERP");
  ExportLocation untouched = Seed("OBCY", "ERP");
  untouched.NAZWA_PS = "Nie z importu";
  untouched.CENY_OSTATNIA_DATA_EKSPORTU_CAL = MakeLocalTime(2026, 2, 2);
  store_.SaveLocationRow(untouched);
  {
    // Written directly, bypassing the store: the insert leaves every unnamed column at its table
    // default. The update then puts NULL into FTP_PROTOKOL and a plain date text into the price
    // export time.
    SqliteDb raw(dir_.path() / "dane.sqlite");
    raw.Execute("INSERT INTO KONFIGURACJA (SERWER, BAZA, ID_PS, NAZWA_PS) "
                "VALUES ('S', 'B', 'OLD', 'Sprzed kolumn')");
    raw.Execute("UPDATE KONFIGURACJA SET FTP_PROTOKOL = NULL, CENY_OSTATNIA_DATA_EKSPORTU_CAL = "
                "'2026-01-05 06:07:08' WHERE ID_PS = 'OLD'");
  }

  // PS1 appears twice, so the expected cells show whether the first or the last occurrence wins.
  erp_db_.Add(PointOfSale("PS1", "Pierwsza nazwa"));
  erp_db_.Add(PointOfSale("PS2", "Sklep Kraków"));
  TervoLocationRow old = PointOfSale("OLD", "Odnowiony");
  old.FTP_CZY_TRYB_PASYWNY = false;
  old.ID_PS_PAYBACK = "";
  old.FTP_KATALOG = "";
  erp_db_.Add(old);
  TervoLocationRow twice = PointOfSale("NOWY", "Nowy raz");
  std::string list;
  while (Utf8Length(list) < 300) list += "ź;";
  twice.LISTA_MAGAZYNOW = list;
  // The expected name keeps exactly 50 characters, ending at "ucięta".
  twice.NAZWA_PS = "Nazwa dłuższa niż pięćdziesiąt znaków, więc ucięta na końcu kolumny";
  erp_db_.Add(twice);
  twice.NAZWA_PS = "Nowy dwa";
  erp_db_.Add(twice);
  erp_db_.Add(PointOfSale("PS1", "Druga nazwa"));

  Import();

  const std::string erp = "'" + server_.DataSource() + "'";
  std::string cut_list;
  // 100 pairs, that is 200 characters: what the 300-character list must be cut to.
  for (int i = 0; i < 100; ++i) cut_list += "ź;";
  // Row 1 takes the later name "Druga nazwa" and PB01 over STARY, and keeps its proxy settings,
  // date and SFTP. Rows 2 and 3 are untouched. Row 4's NULL protocol comes back as an empty text
  // and its date text stays as written. NOWY gives two new rows, 6 and 7.
  const std::vector<std::string> expected = {
      "1|'ERP_SERVER'|'ERP'|'PS1'|'Druga nazwa'|'Łódź, ul. Żółkiewskiego 5'|'R1;R2'|'M1'|''|"
      "1|'ftp.example.pl'|'użytkownik'|'hasło'|'kvx/in'|1|1|'proxy.lan'|8021|'pośrednik'|"
      "'tajne'|'PB01'|1|'2026-03-01 12:30:15'|'SFTP'",
      "2|'ERP_SERVER'|'ERP'|'ps2'|''|''|''|''|''|0|''|''|''|''|0|0|''|NULL|''|''|''|0|NULL|'FTP'",
      "3|'ERP_SERVER'|'ERP'|'OBCY'|'Nie z importu'|''|''|''|''|0|''|''|''|''|0|0|''|NULL|''|"
      "''|''|0|'2026-02-02 00:00:00'|'FTP'",
      "4|'ERP_SERVER'|'ERP'|'OLD'|'Odnowiony'|'Łódź, ul. Żółkiewskiego 5'|'R1;R2'|'M1'|''|1|"
      "'ftp.example.pl'|'użytkownik'|'hasło'|''|0|0|''|NULL|''|''|''|1|'2026-01-05 06:07:08'|"
      "''",
      "5|'ERP_SERVER'|'ERP'|'PS2'|'Sklep Kraków'|'Łódź, ul. Żółkiewskiego 5'|'R1;R2'|'M1'|''|"
      "1|'ftp.example.pl'|'użytkownik'|'hasło'|'kvx/in'|1|0|''|NULL|''|''|'PB01'|1|NULL|'FTP'",
      "6|'ERP_SERVER'|'ERP'|'NOWY'|'Nazwa dłuższa niż pięćdziesiąt znaków, więc ucięta'|"
      "'Łódź, ul. Żółkiewskiego 5'|'R1;R2'|'CUT_LIST'|''|1|'ftp.example.pl'|'użytkownik'|"
      "'hasło'|'kvx/in'|1|0|''|NULL|''|''|'PB01'|1|NULL|'FTP'",
      "7|'ERP_SERVER'|'ERP'|'NOWY'|'Nowy dwa'|'Łódź, ul. Żółkiewskiego 5'|'R1;R2'|'CUT_LIST'|"
      "''|1|'ftp.example.pl'|'użytkownik'|'hasło'|'kvx/in'|1|0|''|NULL|''|''|'PB01'|1|NULL|"
      "'FTP'"};
  std::vector<std::string> stored = StoredCells(dir_.path() / "dane.sqlite");
  // The stand-in's address changes from run to run; the long list reads better by name.
  const auto replace_all = [](std::string& row, const std::string& from, const std::string& to) {
    // The quotes in erp make only a whole cell equal to the data source match; the loop replaces
    // every occurrence.
    for (std::size_t at; (at = row.find(from)) != std::string::npos;) {
      row.replace(at, from.size(), to);
    }
  };
  for (std::string& row : stored) {
    replace_all(row, erp, "'ERP_SERVER'");
    replace_all(row, cut_list, "CUT_LIST");
  }
  EXPECT_EQ(stored, expected);
}

TEST_F(LocationImportTest, CutsLongListsToTheirColumns) {
  TervoLocationRow row = PointOfSale("PS1", "Sklep");
  std::string list;
  while (Utf8Length(list) < 2000) list += "ą;";
  row.LISTA_REJESTROW = list;
  row.LISTA_MAGAZYNOW = list;
  erp_db_.Add(row);

  Import();

  const auto rows = store_.ReadLocations();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].LISTA_REJESTROW, Utf8Left(list, 200));
  EXPECT_EQ(rows[0].LISTA_MAGAZYNOW, Utf8Left(list, 200));
}

// Unlike a known ID_PS, which is overwritten in place, a new one repeated in the list is inserted
// each time, in list order.
TEST_F(LocationImportTest, TheSameNewIdPsTwiceInOneImportGivesTwoRows) {
  erp_db_.Add(PointOfSale("PS1", "Pierwszy"));
  erp_db_.Add(PointOfSale("PS1", "Drugi"));

  Import();

  const auto rows = store_.ReadLocations();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].NAZWA_PS, "Pierwszy");
  EXPECT_EQ(rows[1].NAZWA_PS, "Drugi");
}

TEST_F(LocationImportTest, TheTableStandsOnItsRowAgainAlsoAfterAFailure) {
  Seed("A", "ERP");
  const ExportLocation middle = Seed("B", "ERP");
  Seed("C", "ERP");
  // The table is opened and moved to B, the row an import must leave it on.
  table_.Open();
  table_.Next();
  erp_db_.Add(PointOfSale("NOWY", "Nowy"));

  Import();
  EXPECT_EQ(table_.Current().ID, middle.ID);

  // The ^-separated message must come back as the exception text unchanged.
  erp_db_.FailAfterRows("O_KVX_POBIERZ_PARAMETRY_Z_TERVO^Brak punktów sprzedaży^1");
  try {
    Import();
    FAIL() << "imported";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "O_KVX_POBIERZ_PARAMETRY_Z_TERVO^Brak punktów sprzedaży^1");
  }
  EXPECT_EQ(table_.Current().ID, middle.ID);
  EXPECT_FALSE(erp_.IsOpen());
  // The failed import wrote nothing; the new row is the first import's.
  EXPECT_EQ(store_.ReadLocations().size(), 4u);
}

// An error of the procedure after its rows, or a row the file refuses after others were written:
// either way the configuration is left exactly as it was, and a later import writes it all.
TEST_F(LocationImportTest, AFailedImportLeavesTheConfigurationAsItWas) {
  ExportLocation known = Seed("PS1", "INNA");
  known.FTP_PROTOKOL = "FTPS";
  store_.SaveLocationRow(known);
  erp_db_.Add(PointOfSale("PS1", "Nowa nazwa"));
  erp_db_.Add(PointOfSale("PS2", "Nowy"));
  // ZLY sits between PS2 and PS3, so by the time the trigger refuses it, PS1 has been updated and
  // PS2 inserted; those writes must be undone too.
  erp_db_.Add(PointOfSale("ZLY", "Odrzucony"));
  erp_db_.Add(PointOfSale("PS3", "Po odrzuconym"));
  // The snapshot is compared after each failed case, so both cases must leave every cell as it
  // was.
  const std::vector<std::string> before = StoredCells(dir_.path() / "dane.sqlite");

  const struct {
    const char* name;
    std::string procedure_error;
    const char* file_refusal;
    const char* message;
  } cases[] = {
      {"ProcedureError", "O_KVX_POBIERZ_PARAMETRY_Z_TERVO^Brak uprawnień^1", "",
       "O_KVX_POBIERZ_PARAMETRY_Z_TERVO^Brak uprawnień^1"},
      {"FileRefusesARow", "",
       "CREATE TRIGGER ODMOWA BEFORE INSERT ON KONFIGURACJA WHEN NEW.ID_PS = 'ZLY' "
       "BEGIN SELECT RAISE(ABORT, 'odmowa'); END",
       "Błąd pliku danych: odmowa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case's empty text clears the first case's error, so only the trigger fails that
    // import; the cases must keep this order.
    erp_db_.FailAfterRows(c.procedure_error);
    if (*c.file_refusal) SqliteDb(dir_.path() / "dane.sqlite").Execute(c.file_refusal);
    try {
      Import();
      ADD_FAILURE() << "imported";
    } catch (const std::exception& e) {
      // A refusal from the data file comes back prefixed with "Błąd pliku danych: ".
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(StoredCells(dir_.path() / "dane.sqlite"), before);
    EXPECT_FALSE(erp_.IsOpen());
  }

  // With the trigger gone and the error cleared, the same list now writes all four rows.
  SqliteDb(dir_.path() / "dane.sqlite").Execute("DROP TRIGGER ODMOWA");
  Import();
  const auto rows = store_.ReadLocations();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].NAZWA_PS, "Nowa nazwa");
  // The locally chosen FTPS survives an import that rewrites the row.
  EXPECT_EQ(rows[0].FTP_PROTOKOL, "FTPS");
  EXPECT_EQ(rows[3].ID_PS, "PS3");
}

TEST_F(LocationImportTest, ARefusedDatabaseImportsNothing) {
  TdsDatabase& old = server_.AddDatabase("STARA");
  // This database reports version 4 instead of the 6 the others give.
  old.OnStatementContaining("FROM WERSJE_PROTOKOLOW", [](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back(
        TdsResultSet{{TdsColumn{"WERSJA_PROTOKOLU", TdsType::kInt}}, {{TdsValue{std::int64_t{4}}}}, {}});
    return reply;
  });
  EXPECT_THROW(ImportLocations(erp_, table_, store_, server_.DataSource(), "STARA"),
               std::runtime_error);
  // The refusal comes before the procedure is called, and the store stays empty.
  EXPECT_TRUE(server_.CallsOf(kLocationImportProcedure).empty());
  EXPECT_TRUE(store_.ReadLocations().empty());
}

TEST_F(LocationImportTest, AllLocationsImportsEachRowsDatabaseOnce) {
  PointsOfSale second_db;
  second_db.AttachTo(server_.AddDatabase("ERP2"));
  Seed("S1", "ERP");
  Seed("S2", "ERP2");
  Seed("S3", "ERP");
  erp_db_.Add(PointOfSale("PS1", "Jeden"));
  second_db.Add(PointOfSale("PS2", "Dwa"));

  EXPECT_TRUE(ImportAllLocations(erp_, table_, store_));

  // S1, S3 and PS1 name ERP, S2 and PS2 name ERP2: each database is imported once, in the order of
  // its first row.
  auto calls = server_.CallsOf(kLocationImportProcedure);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].database, "ERP");
  EXPECT_EQ(calls[1].database, "ERP2");
  // Three seeded rows plus PS1 and PS2.
  EXPECT_EQ(table_.Rows().size(), 5u);

  second_db.FailAfterRows("Błąd procedury");
  // Without a handler ERP2's failure throws; the four calls show that ERP was imported again
  // before ERP2 failed.
  EXPECT_THROW(ImportAllLocations(erp_, table_, store_), std::runtime_error);
  EXPECT_EQ(server_.CallsOf(kLocationImportProcedure).size(), 4u);

  // With a handler a failed database costs only its own rows, and is reported once however many
  // rows name it: the walk goes on to the end.
  Seed("S4", "ERP2");
  std::vector<std::string> failed;
  // With the handler the result is true although ERP2 failed, and both databases are still called.
  EXPECT_TRUE(ImportAllLocations(
      erp_, table_, store_,
      [&](const std::string&, const std::string& database, const std::exception& failure) {
        failed.push_back(database + ": " + failure.what());
      }));
  calls = server_.CallsOf(kLocationImportProcedure);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[4].database, "ERP");
  EXPECT_EQ(calls[5].database, "ERP2");
  ASSERT_EQ(failed.size(), 1u);
  // rfind at position 0 tests that the report starts with the failed database's name.
  EXPECT_EQ(failed[0].rfind("ERP2: ", 0), 0u) << failed[0];
  EXPECT_FALSE(erp_.IsOpen());
}

}  // namespace
}  // namespace kvx
