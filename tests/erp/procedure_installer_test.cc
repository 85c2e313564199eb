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

// WERSJE_PROTOKOLOW of one stand-in database: answers the protocol check and carries out the
// registration statement on its own rows.
class VersionTable {
 public:
  explicit VersionTable(std::optional<int> version) {
    if (version) rows_[Key(ApplicationId, ApplicationName)] = *version;
  }

  void AttachTo(TdsDatabase& db) {
    db.OnStatementContaining("INSERT INTO WERSJE_PROTOKOLOW", [this](const TdsRequest& r) {
      return Register(r);
    });
    db.OnStatementContaining("FROM WERSJE_PROTOKOLOW", [this](const TdsRequest& r) {
      return Select(r);
    });
  }

  std::optional<int> Version() {
    std::lock_guard lock(mutex_);
    const auto row = rows_.find(Key(ApplicationId, ApplicationName));
    if (row == rows_.end()) return std::nullopt;
    return row->second;
  }
  int inserts = 0;
  int updates = 0;

 private:
  static std::string Key(const std::string& id, const std::string& name) { return id + "|" + name; }
  static std::string Text(const TdsValue& v) {
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "?";
  }

  TdsReply Register(const TdsRequest& r) {
    std::lock_guard lock(mutex_);
    TdsReply reply;
    if (r.params.size() != 3 || !std::holds_alternative<std::int64_t>(r.params[0].value)) {
      reply.errors.push_back(TdsError{8144, 2, 16, "Procedure or function has too many arguments", ""});
      return reply;
    }
    const std::string key = Key(Text(r.params[1].value), Text(r.params[2].value));
    (rows_.count(key) ? updates : inserts)++;
    rows_[key] = static_cast<int>(std::get<std::int64_t>(r.params[0].value));
    return reply;
  }

  TdsReply Select(const TdsRequest& r) {
    std::lock_guard lock(mutex_);
    TdsResultSet result{{TdsColumn{"WERSJA_PROTOKOLU", TdsType::kInt}}, {}, {}};
    if (r.params.size() == 2) {
      const auto row = rows_.find(Key(Text(r.params[0].value), Text(r.params[1].value)));
      if (row != rows_.end()) result.rows.push_back({TdsValue{std::int64_t{row->second}}});
    }
    TdsReply reply;
    reply.results.push_back(result);
    return reply;
  }

  std::mutex mutex_;
  std::map<std::string, int> rows_;
};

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
    std::ifstream in(paths_.InstallerLog(), std::ios::binary);
    if (!in) return std::nullopt;
    return Cp1250ToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::string Entry(const std::string& database, const std::string& message) const {
    return "2026.03.10 14:05:09 Serwer: " + server_.DataSource() + " Baza: " + database +
           " Do wersji: 3.0.Błąd: " + message + "\r\n";
  }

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
  EXPECT_TRUE(installer.RunScript(GetParam().lines));
  EXPECT_EQ(ScriptBatchesSent(), GetParam().batches);
  EXPECT_EQ(installer.LastScriptError(), "");
}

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

  EXPECT_EQ(ScriptBatchesSent(), (std::vector<std::string>{"A", "B ZLE\r\nB2"}));
  EXPECT_EQ(versions.Version(), 4);
  EXPECT_EQ(versions.inserts + versions.updates, 0);
  // The entry says why: the batch's lines and the server's messages, on the entry's one line.
  EXPECT_EQ(InstallerLog(), Entry("ERP", "Błąd w skrypcie procedur. Błędne komendy w liniach 3-5  "
                                         "Incorrect syntax near 'ZLE'.  Drugi błąd"));
  // The driver orders the server's errors by severity; the text lists them newest first.
  EXPECT_EQ(installer.LastScriptError(),
            "Błędne komendy w liniach 3-5\r\nIncorrect syntax near 'ZLE'.\r\nDrugi błąd");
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
  EXPECT_EQ(versions.Version(), c.installs ? std::optional<int>(6) : c.registered);
  EXPECT_EQ(versions.inserts, c.inserts);
  EXPECT_EQ(versions.updates, c.updates);
  EXPECT_EQ(InstallerLog(), std::nullopt);
  EXPECT_FALSE(erp_.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlyWhenNeededTest,
    ::testing::Values(NeedCase{"Version6", 6, true, false, 0, 0},
                      NeedCase{"Version7", 7, true, false, 0, 0},
                      NeedCase{"Version5", 5, true, true, 0, 1},
                      NeedCase{"Version4", 4, true, true, 0, 1},
                      NeedCase{"NoRow", std::nullopt, true, true, 1, 0},
                      NeedCase{"Version6Forced", 6, false, true, 0, 1}),
    [](const ::testing::TestParamInfo<NeedCase>& info) { return info.param.name; });

TEST_F(ProcedureInstallerTest, InstallsTheProgramsOwnScriptBatchByBatchAndAgainHarmlessly) {
  VersionTable versions(std::nullopt);
  versions.AttachTo(server_.AddDatabase("ERP"));
  std::vector<std::string> expected;
  for (const ScriptBatch& batch : SplitScriptBatches(SplitLines(ProcedureScript()))) {
    expected.push_back(batch.text);
  }
  ASSERT_GT(expected.size(), 1u);
  ProcedureInstaller installer(erp_, paths_, clock_);

  EXPECT_TRUE(installer.InstallIntoDatabase(server_.DataSource(), "ERP", true));
  EXPECT_EQ(ScriptBatchesSent(), expected);
  EXPECT_EQ(versions.Version(), 6);

  server_.ClearRecords();
  EXPECT_TRUE(installer.InstallIntoDatabase(server_.DataSource(), "ERP", false));
  EXPECT_EQ(ScriptBatchesSent(), expected);
  EXPECT_EQ(versions.Version(), 6);
  EXPECT_EQ(versions.inserts, 1);
  EXPECT_EQ(versions.updates, 1);
  EXPECT_EQ(InstallerLog(), std::nullopt);
}

}  // namespace
}  // namespace kvx
