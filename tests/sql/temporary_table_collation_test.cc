#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "procedure_definitions.h"
#include "sql_tokens.h"

namespace kvx::test {
namespace {

using Tokens = std::vector<SqlToken>;

// T_VCHAR_* are the ERP's character user types.
bool IsCharacterType(const std::string& word) {
  static const std::set<std::string> kTypes = {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR",
                                               "TEXT", "NTEXT",   "SYSNAME"};
  return kTypes.count(word) > 0 || word.rfind("T_VCHAR_", 0) == 0;
}

bool IsTableConstraint(const std::string& word) {
  static const std::set<std::string> kWords = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN",
                                               "INDEX"};
  return kWords.count(word) > 0;
}

// Character columns of temporary tables that would take tempdb's collation, as "#TABLE.COLUMN";
// a SELECT ... INTO #TABLE is listed as "#TABLE", since its columns' collation cannot be stated.
std::vector<std::string> ColumnsWithoutDatabaseCollation(const Tokens& t) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const bool temporary = t[i + 1].text.rfind('#', 0) == 0;
    if (t[i].text == "INTO" && temporary && (i == 0 || t[i - 1].text != "INSERT")) {
      found.push_back(t[i + 1].text);
    }
    if (i + 3 >= t.size() || t[i].text != "CREATE" || t[i + 1].text != "TABLE" ||
        t[i + 2].text.rfind('#', 0) != 0 || t[i + 3].text != "(") {
      continue;
    }
    const std::string table = t[i + 2].text;
    const std::size_t close = ClosingParenthesis(t, i + 3);
    std::size_t start = i + 4;
    int depth = 0;
    for (std::size_t k = start; k <= close && k < t.size(); ++k) {
      if (k < close && t[k].text == "(") ++depth;
      if (k < close && t[k].text == ")") --depth;
      if (k < close && (depth > 0 || t[k].text != ",")) continue;
      const bool column = k > start + 1 && !IsTableConstraint(t[start].text);
      if (column && IsCharacterType(t[start + 1].text) &&
          FindTokens(t, {"COLLATE", "DATABASE_DEFAULT"}, start, k) == k) {
        found.push_back(table + "." + t[start].text);
      }
      start = k + 1;
    }
  }
  return found;
}

// Polish ERP databases often carry a collation other than the server's, and tempdb takes the
// server's: a join of such a column with an ERP column then fails with error 468.
TEST(TemporaryTableCollation, EveryCharacterColumnOfATemporaryTableTakesTheDatabaseCollation) {
  for (const ProcedureDefinition& definition : ProcedureDefinitions()) {
    SCOPED_TRACE(definition.name);
    EXPECT_EQ(ColumnsWithoutDatabaseCollation(definition.tokens), std::vector<std::string>{});
  }
}

TEST(TemporaryTableCollation, TheCheckFindsEveryKindOfCharacterColumn) {
  struct Case {
    const char* sql;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {"CREATE TABLE #T (ID INT, A VARCHAR(6) NOT NULL, B NVARCHAR(MAX), C NUMERIC(10,0))",
       {"#T.A", "#T.B"}},
      {"CREATE TABLE #T (A SYSNAME, B T_VCHAR_20, C CHAR(1), D NTEXT)",
       {"#T.A", "#T.B", "#T.C", "#T.D"}},
      {"CREATE TABLE #T (A VARCHAR(6) COLLATE DATABASE_DEFAULT NOT NULL, PRIMARY KEY (A))", {}},
      {"CREATE TABLE T (A VARCHAR(6)) DECLARE @T TABLE (A VARCHAR(6))", {}},
      {"SELECT A INTO #T FROM dbo.X INSERT INTO #U (A) SELECT A FROM #T", {"#T"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(ColumnsWithoutDatabaseCollation(TokenizeSql(c.sql)), c.expected);
  }
}

}  // namespace
}  // namespace kvx::test
