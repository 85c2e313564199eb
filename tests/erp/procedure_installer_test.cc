/*
 * Tests the procedure installer against an in-process TDS server that records every request.
 * VersionTable plays the version table of one database: it answers the installer's lookups,
 * applies its registration inserts with SQL Server's key and length refusals, and counts inserted
 * and updated rows. The fixture gives each test a temporary directory for the paths and log, a
 * fixed clock, the server and one ERP connection. Each test then compares the script batches the
 * server received, the rows the table holds afterwards, and the installer's log file.
 */
#include "erp/procedure_installer.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "common/code_page.h"
#include "erp/script_batches.h"
#include "sql/procedure_script.h"
#include "support/fixed_clock.h"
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

// WERSJE_PROTOKOLOW of one stand-in database: answers the version lookups and carries out the
// registration statement on its own rows, refusing what SQL Server would: ID_APLIKACJI is the key
// and NAZWA_APLIKACJI a VARCHAR(20).
class VersionTable {
 public:
  // With no version the table starts empty, which stands for a database the program was never
  // registered in; otherwise it starts with the program's own row at that version.
  explicit VersionTable(std::optional<int> version) {
    if (version) rows_[ApplicationId] = {ApplicationName, *version};
  }

  void AttachTo(TdsDatabase& db) {
    // The handlers capture this, so the table must outlive any request the server handles for the
    // database.
    db.OnStatementContaining("INSERT INTO WERSJE_PROTOKOLOW", [this](const TdsRequest& r) {
      return Register(r);
    });
    db.OnStatementContaining("FROM WERSJE_PROTOKOLOW", [this](const TdsRequest& r) {
      return Select(r);
    });
  }

  std::optional<int> Version() { return Registered(ApplicationId, ApplicationName); }
  std::optional<int> Registered(const std::string& id, const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto row = rows_.find(id);
    // A row counts only when both the key and the stored name match; the same key under another
    // name reads as not registered.
    if (row == rows_.end() || row->second.first != name) return std::nullopt;
    return row->second.second;
  }
  // Each successful registration adds to exactly one of the two counters, and refused ones add to
  // neither.
  int inserts = 0;
  int updates = 0;

 private:
  // Non-string values read as "?" so that a parameter of the wrong type never matches a real key.
  static std::string Text(const TdsValue& v) {
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "?";
  }

  TdsReply Register(const TdsRequest& r) {
    std::lock_guard lock(mutex_);
    TdsReply reply;
    // A registration must bind three parameters, the version as an integer first, then the key and
    // the name; anything else is refused as SQL Server refuses a wrong call.
    if (r.params.size() != 3 || !std::holds_alternative<std::int64_t>(r.params[0].value)) {
      reply.errors.push_back(TdsError{8144, 2, 16, "Procedure or function has too many arguments", ""});
      return reply;
    }
    const std::string id = Text(r.params[1].value), name = Text(r.params[2].value);
    const int version = static_cast<int>(std::get<std::int64_t>(r.params[0].value));
    const auto row = rows_.find(id);
    // Same key and name updates the version in place; same key under another name breaks the
    // primary key; a new key whose name exceeds 20 characters is truncation error 8152; otherwise
    // a new row is inserted.
    if (row != rows_.end() && row->second.first == name) {
      ++updates;
      row->second.second = version;
    } else if (row != rows_.end()) {
      reply.errors.push_back(TdsError{2627, 1, 14, "Violation of PRIMARY KEY constraint", ""});
    } else if (name.size() > 20) {
      reply.errors.push_back(TdsError{8152, 14, 16, "String or binary data would be truncated.", ""});
    } else {
      ++inserts;
      rows_[id] = {name, version};
    }
    return reply;
  }

  TdsReply Select(const TdsRequest& r) {
    // The result always carries its one column, so a missing row reads as an empty result rather
    // than as an error.
    TdsResultSet result{{TdsColumn{"WERSJA_PROTOKOLU", TdsType::kInt}}, {}, {}};
    // Only a lookup binding both key and name can find a row.
    if (r.params.size() == 2) {
      if (const auto version = Registered(Text(r.params[0].value), Text(r.params[1].value))) {
        result.rows.push_back({TdsValue{std::int64_t{*version}}});
      }
    }
    TdsReply reply;
    reply.results.push_back(result);
    return reply;
  }

  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, int>> rows_;  // by ID_APLIKACJI
};

// Statements naming WERSJE_PROTOKOLOW are the installer's bookkeeping; every other batch is script
// text.
bool IsScriptBatch(const TdsRequest& r) {
  return r.kind == TdsRequest::Kind::kBatch && r.text.find("WERSJE_PROTOKOLOW") == std::string::npos;
}

class ProcedureInstallerTest : public ::testing::Test {
 protected:
  std::vector<std::string> ScriptBatchesSent() const {
    std::vector<std::string> texts;
    for (const auto& r : server_.Requests()) {
      if (IsScriptBatch(r)) texts.push_back(r.text);
    }
    return texts;
  }
  std::optional<std::string> InstallerLog() const {
    // The log is read in binary so its CRLF endings survive, then converted from CP1250 to compare
    // with UTF-8 literals.
    std::ifstream in(paths_.InstallerLog(), std::ios::binary);
    if (!in) return std::nullopt;
    return Cp1250ToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  // One expected log line: the fixed clock's time, this server, the database and the message,
  // ended by CRLF.
  std::string Entry(const std::string& database, const std::string& message) const {
    return "2026.03.10 14:05:09 Serwer: " + server_.DataSource() + " Baza: " + database +
           " Do wersji: 3.0.Błąd: " + message + "\r\n";
  }

  // Members initialise in this order, which is needed: paths_ uses dir_, and erp_ uses paths_.
  test::ScopedTempDir dir_;
  AppPaths paths_{dir_.path()};
  test::FixedClock clock_{MakeLocalTime(2026, 3, 10, 14, 5, 9)};
  TdsServer server_;
  ErpConnection erp_{paths_};
};

struct SplitCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> batches;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class RunScriptTest : public ProcedureInstallerTest,
                      public ::testing::WithParamInterface<SplitCase> {};

TEST_P(RunScriptTest, SendsEachBatchAsItStands) {
  server_.AddDatabase("ERP");
  ProcedureInstaller installer(erp_, paths_, clock_, "");
  erp_.OpenErpDatabase(server_.DataSource(), "ERP", false);
  // RunScript sends the batches over the connection opened just above and does not open one
  // itself.
  EXPECT_TRUE(installer.RunScript(GetParam().lines));
  EXPECT_EQ(ScriptBatchesSent(), GetParam().batches);
  EXPECT_EQ(installer.LastScriptError(), "");
}

// A line ends a batch only when, trimmed of spaces and tabs, it is GO in any case; "GO;" and "GOX"
// stay as text. Consecutive GOs yield no empty batch, blank lines at a batch's edges are dropped,
// inner ones kept, and lines are joined with CRLF, so NoClosingGo's "B" and "C" become "B\r\nC".
INSTANTIATE_TEST_SUITE_P(
    Table, RunScriptTest,
    ::testing::Values(
        SplitCase{"SevenLines", {"A", "go ", "", "B", "GO", "", "C"}, {"A", "B", "C"}},
        SplitCase{"NoClosingGo", {"A", "\tGo\t", "B", "C"}, {"A", "B\r\nC"}},
        SplitCase{"GoGo", {"A", "GO", "GO", "B", "GO"}, {"A", "B"}},
        SplitCase{"GoSemicolon", {"A", "GO;", "B"}, {"A\r\nGO;\r\nB"}},
        SplitCase{"GoPrefix", {"A", "GOX", "B"}, {"A\r\nGOX\r\nB"}},
        SplitCase{"InnerEmptyLinesKept", {"", "A", "", "B"}, {"A\r\n\r\nB"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST_F(ProcedureInstallerTest, AFailingBatchStopsTheScriptAndIsLoggedOnce) {
  VersionTable versions(4);
  TdsDatabase& db = server_.AddDatabase("ERP");
  versions.AttachTo(db);
  db.OnStatementContaining("ZLE", [](const TdsRequest&) {
    TdsReply reply;
    reply.errors.push_back(TdsError{102, 1, 15, "Incorrect syntax near 'ZLE'.", ""});
    reply.errors.push_back(TdsError{50000, 1, 16, "Drugi błąd", ""});
    return reply;
  });
  ProcedureInstaller installer(erp_, paths_, clock_, "A\r\nGO\r\n\r\nB ZLE\r\nB2\r\nGO\r\nC\r\n");

  EXPECT_FALSE(installer.InstallIntoDatabase(server_.DataSource(), "ERP", false));

  // C is never sent once the second batch fails.
  EXPECT_EQ(ScriptBatchesSent(), (std::vector<std::string>{"A", "B ZLE\r\nB2"}));
  EXPECT_EQ(versions.Version(), 4);
  // The version is neither raised nor registered after a failed script.
  EXPECT_EQ(versions.inserts + versions.updates, 0);
  // The entry says why: the batch's lines and the server's messages, on the entry's one line.
  EXPECT_EQ(InstallerLog(), Entry("ERP", "Błąd w skrypcie procedur. Błędne komendy w liniach 3-5  "
                                         "Incorrect syntax near 'ZLE'.  Drugi błąd"));
  // The driver orders the server's errors by severity; the text lists them newest first.
  EXPECT_EQ(installer.LastScriptError(),
            "Błędne komendy w liniach 3-5\r\nIncorrect syntax near 'ZLE'.\r\nDrugi błąd");
  // The installer closes the connection even when it fails.
  EXPECT_FALSE(erp_.IsOpen());
}

struct NeedCase {
  const char* name;
  std::optional<int> registered;
  bool only_when_needed;
  bool installs;
  int inserts;
  int updates;
};

void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.name; }

class OnlyWhenNeededTest : public ProcedureInstallerTest,
                           public ::testing::WithParamInterface<NeedCase> {};

TEST_P(OnlyWhenNeededTest, InstallsAndRegistersWhereTheVersionIsMissingOrOlder) {
  const NeedCase& c = GetParam();
  VersionTable versions(c.registered);
  versions.AttachTo(server_.AddDatabase("ERP"));
  ProcedureInstaller installer(erp_, paths_, clock_, "A\nGO\nB\n");

  EXPECT_TRUE(installer.InstallIntoDatabase(server_.DataSource(), "ERP", c.only_when_needed));

  const std::vector<std::string> expected =
      c.installs ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{};
  EXPECT_EQ(ScriptBatchesSent(), expected);
  // Any installation registers version 6, whatever the row held before.
  EXPECT_EQ(versions.Version(), c.installs ? std::optional<int>(6) : c.registered);
  EXPECT_EQ(versions.inserts, c.inserts);
  EXPECT_EQ(versions.updates, c.updates);
  EXPECT_EQ(InstallerLog(), std::nullopt);
  EXPECT_FALSE(erp_.IsOpen());
}

// Version7 is newer and is skipped. NoRow inserts both rows. Where a version row exists it is
// updated once and the fingerprint row is inserted once. Forced ignores the version check.
INSTANTIATE_TEST_SUITE_P(
    Table, OnlyWhenNeededTest,
    // Each installation registers the version and, in a row of its own, the script's fingerprint;
    // a database of this version installed before fingerprints were kept has none.
    ::testing::Values(NeedCase{"Version6WithoutFingerprint", 6, true, true, 1, 1},
                      NeedCase{"Version7", 7, true, false, 0, 0},
                      NeedCase{"Version5", 5, true, true, 1, 1},
                      NeedCase{"Version4", 4, true, true, 1, 1},
                      NeedCase{"NoRow", std::nullopt, true, true, 2, 0},
                      NeedCase{"Version6Forced", 6, false, true, 1, 1}),
    [](const ::testing::TestParamInfo<NeedCase>& info) { return info.param.name; });

// A procedure corrected without a new protocol version reaches a database at the next run that
// installs only where needed, once; the program's own row, looked up as every version of the
// program looks it up, keeps its version.
TEST_F(ProcedureInstallerTest, AChangedScriptReachesADatabaseOfTheSameVersionOnce) {
  VersionTable versions(5);
  versions.AttachTo(server_.AddDatabase("ERP"));
  const auto install = [&](std::string_view script) {
    // Clearing the records makes each call report only its own batches.
    server_.ClearRecords();
    ProcedureInstaller installer(erp_, paths_, clock_, script);
    EXPECT_TRUE(installer.InstallIntoDatabase(server_.DataSource(), "ERP", true)) << script;
    return ScriptBatchesSent();
  };
  using Batches = std::vector<std::string>;

  EXPECT_EQ(install("A\nGO\nB\n"), (Batches{"A", "B"}));
  // CRLF endings and an extra blank line produce the same batches, so the fingerprint matches and
  // nothing is sent.
  EXPECT_EQ(install("A\r\nGO\r\n\r\nB\r\n"), Batches{});
  // Changed text in one batch reinstalls at the same version; repeating the same script then sends
  // nothing.
  EXPECT_EQ(install("A\nGO\nB -- poprawiona\n"), (Batches{"A", "B -- poprawiona"}));
  EXPECT_EQ(install("A\nGO\nB -- poprawiona\n"), Batches{});

  EXPECT_EQ(InstallerLog(), std::nullopt);
  erp_.OpenErpDatabase(server_.DataSource(), "ERP", true);
  // The program's ordinary version check still finds its own row at 6, unaffected by the
  // fingerprint rows.
  EXPECT_EQ(erp_.CheckProtocolVersion().version, 6);
  EXPECT_EQ(versions.Version(), 6);
}

TEST_F(ProcedureInstallerTest, InstallsTheProgramsOwnScriptBatchByBatchAndAgainHarmlessly) {
  VersionTable versions(std::nullopt);
  versions.AttachTo(server_.AddDatabase("ERP"));
  std::vector<std::string> expected;
  // The expected batches come from the same splitting functions applied to the program's built-in
  // script.
  for (const ScriptBatch& batch : SplitScriptBatches(SplitLines(ProcedureScript()))) {
    expected.push_back(batch.text);
  }
  // More than one batch, so sending batch by batch is actually exercised.
  ASSERT_GT(expected.size(), 1u);
  // Without a script argument the installer uses the built-in script.
  ProcedureInstaller installer(erp_, paths_, clock_);

  EXPECT_TRUE(installer.InstallIntoDatabase(server_.DataSource(), "ERP", true));
  EXPECT_EQ(ScriptBatchesSent(), expected);
  EXPECT_EQ(versions.Version(), 6);

  server_.ClearRecords();
  // The forced run resends every batch even though the version and fingerprint already match.
  EXPECT_TRUE(installer.InstallIntoDatabase(server_.DataSource(), "ERP", false));
  EXPECT_EQ(ScriptBatchesSent(), expected);
  EXPECT_EQ(versions.Version(), 6);
  // Two inserts from the first run (version and fingerprint) and two updates from the forced
  // rerun.
  EXPECT_EQ(versions.inserts, 2);
  EXPECT_EQ(versions.updates, 2);
  EXPECT_EQ(InstallerLog(), std::nullopt);
}

}  // namespace
}  // namespace kvx
