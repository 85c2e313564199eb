/*
 * Checks that each ALTER PROCEDURE batch of the script declares exactly the expected parameters,
 * in order. DeclaredParameters takes the tokens after the five-token header (ALTER, PROCEDURE,
 * DBO, ".", name) up to the first WITH, drops one pair of enclosing parentheses and splits the
 * rest at top-level commas. ParseParameter turns each slice into a name, type, default and OUTPUT
 * flag. The test gathers these lists by procedure name and compares them with ExpectedParameters,
 * first by count and then name by name.
 */
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "procedure_definitions.h"

namespace kvx::test {
namespace {

// Type and default hold token texts joined without spaces, e.g. "VARCHAR(2000)".
struct Parameter {
  std::string name;
  std::string type;
  std::string default_value;  // empty: no default
  bool output = false;

  // The defaulted equality compares all four fields, so EXPECT_EQ on two vectors catches a wrong
  // order as well as a wrong field.
  bool operator==(const Parameter&) const = default;
};

// gtest prints failing Parameters with this, e.g. "@R_CZY_AKTUALIZOWAC BIT = NULL OUTPUT".
void PrintTo(const Parameter& p, std::ostream* os) {
  *os << p.name << ' ' << p.type << (p.default_value.empty() ? "" : " = " + p.default_value)
      << (p.output ? " OUTPUT" : "");
}

Parameter Param(std::string name, std::string type, std::string default_value = "", bool output = false) {
  return {std::move(name), std::move(type), std::move(default_value), output};
}

// The client fills parameters by position, so name, type, default and order are the contract.
const std::map<std::string, std::vector<Parameter>>& ExpectedParameters() {
  // Four procedures share this six-parameter list.
  static const std::vector<Parameter> kDailyExport = {
      Param("@DZIEN", "DATETIME"),
      Param("@LISTA_REJESTROW", "VARCHAR(2000)"),
      Param("@LISTA_MAGAZYNOW", "VARCHAR(2000)"),
      Param("@ID_PS", "T_VCHAR_20"),
      Param("@NAZWA_PS", "T_VCHAR_50"),
      Param("@LOKALIZACJA", "T_VCHAR_255"),
  };
  // An empty vector means nothing lies between the procedure name and WITH, which is what
  // DeclaredParameters returns for a procedure without parameters.
  static const std::map<std::string, std::vector<Parameter>> kExpected = {
      {"IE_KVX_DOK_SPRZEDAZY", kDailyExport},
      {"IE_KVX_SPRZEDAZ", kDailyExport},
      {"IE_KVX_STANY_MAGAZYNOWE",
       {Param("@DZIEN", "DATETIME"),
        Param("@LISTA_MAGAZYNOW", "VARCHAR(2000)"),
        Param("@ID_PS", "T_VCHAR_20"),
        Param("@NAZWA_PS", "T_VCHAR_50"),
        Param("@LOKALIZACJA", "T_VCHAR_255")}},
      {"IE_KVX_ZAKUPY", kDailyExport},
      {"IE_KVX_WYDANIA_Z_MAGAZYNU", kDailyExport},
      {"IE_KVX_PAYBACK",
       {Param("@DZIEN", "DATETIME"),
        Param("@LISTA_REJESTROW", "VARCHAR(2000)"),
        Param("@LISTA_MAGAZYNOW", "VARCHAR(2000)"),
        Param("@ID_PS", "T_VCHAR_20"),
        Param("@ID_PS_PAYBACK", "VARCHAR(8)"),
        Param("@NAZWA_PS", "T_VCHAR_50"),
        Param("@LOKALIZACJA", "T_VCHAR_255"),
        Param("@CZY_TYLKO_NIE_WYEKSPORTOWANE", "BIT")}},
      {"IE_KVX_DRAVO_STWORZ_XML",
       {Param("@ZADANIE", "VARCHAR(3)", "NULL"),
        Param("@ID_APLIKACJI", "VARCHAR(50)", "NULL"),
        Param("@WERSJA_PROTOKOLU", "INT", "NULL"),
        Param("@WERSJA_APLIKACJI", "VARCHAR(50)", "NULL"),
        Param("@ID_PS", "VARCHAR(20)", "NULL"),
        Param("@WERSJA_POBIERANA", "VARCHAR(50)", "NULL"),
        Param("@PLATFORMA", "VARCHAR(50)", "NULL")}},
      {"IE_KVX_DRAVO_ROZCZYTAJ_XML",
       {Param("@ID_APLIKACJI", "VARCHAR(50)", "NULL"),
        Param("@XML", "TEXT"),
        Param("@R_NAJNOWSZA_WERSJA", "VARCHAR(50)", "NULL", true),
        Param("@R_CZY_AKTUALIZOWAC", "BIT", "NULL", true)}},
      {"IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY",
       {Param("@ID_APLIKACJI", "VARCHAR(50)", "NULL"), Param("@XML", "TEXT")}},
      {"IE_KVX_CENY",
       {Param("@CZY_CALOSCIOWY", "BIT", "0"),
        Param("@ID_PS", "T_VCHAR_20"),
        Param("@NAZWA_PS", "T_VCHAR_50"),
        Param("@LOKALIZACJA", "T_VCHAR_255"),
        Param("@PAR_OSTATNIA_DATA_EKSPORTU_CAL", "DATETIME", "NULL")}},
      {"O_KVX_POBIERZ_PARAMETRY_Z_TERVO", {}},
  };
  return kExpected;
}

// Reads one slice [begin, end) whose first token is the name; "@ZADANIE VARCHAR ( 3 ) = NULL"
// gives type "VARCHAR(3)" and default "NULL".
Parameter ParseParameter(const std::vector<SqlToken>& t, std::size_t begin, std::size_t end) {
  Parameter p;
  p.name = t[begin].text;
  // A trailing OUTPUT is taken off first so it joins neither type nor default; the begin + 1 guard
  // keeps a lone name token from being read as OUTPUT.
  if (end > begin + 1 && t[end - 1].text == "OUTPUT") {
    p.output = true;
    --end;
  }
  // Without "=", type_end reaches end, the whole rest is the type and the default stays empty.
  std::size_t type_end = begin + 1;
  while (type_end < end && t[type_end].text != "=") ++type_end;
  p.type = JoinTokens(t, begin + 1, type_end);
  if (type_end < end) p.default_value = JoinTokens(t, type_end + 1, end);
  return p;
}

// Parameters between the procedure name and WITH ENCRYPTION, split at top-level commas.
std::vector<Parameter> DeclaredParameters(const std::vector<SqlToken>& t) {
  // Index 5 is the first token after the header; with no WITH the list runs to the end of the
  // batch.
  std::size_t end = 5;
  while (end < t.size() && t[end].text != "WITH") ++end;
  std::size_t begin = 5;
  // The parentheses are stripped only when both the first and the last token of the range are
  // brackets; an empty range (begin == end) is left alone.
  if (begin < end && t[begin].text == "(" && t[end - 1].text == ")") {
    ++begin;
    --end;
  }
  std::vector<Parameter> parameters;
  int depth = 0;
  std::size_t start = begin;
  // The loop goes up to i == end so the last parameter is flushed without a trailing comma; t[end]
  // is never read because that test comes first.
  for (std::size_t i = begin; i <= end; ++i) {
    if (i == end || (depth == 0 && t[i].text == ",")) {
      // Empty slices, from an empty list or back-to-back commas, add no parameter.
      if (i > start) parameters.push_back(ParseParameter(t, start, i));
      start = i + 1;
    } else if (t[i].text == "(") {
      ++depth;
    } else if (t[i].text == ")") {
      --depth;
    }
  }
  return parameters;
}

TEST(ProcedureParameters, EachProcedureDeclaresExactlyItsParametersInOrder) {
  std::map<std::string, std::vector<Parameter>> found;
  for (const ProcedureDefinition& definition : ProcedureDefinitions()) {
    // A repeated procedure name overwrites the earlier list, so found can end up smaller than the
    // number of batches.
    found[definition.name] = DeclaredParameters(definition.tokens);
  }
  // Equal sizes plus every expected name being present leave no room for an extra procedure.
  ASSERT_EQ(found.size(), ExpectedParameters().size());
  for (const auto& [procedure, expected] : ExpectedParameters()) {
    SCOPED_TRACE(procedure);
    // ASSERT ends the case here, before found[procedure] would insert an empty list.
    ASSERT_TRUE(found.count(procedure));
    EXPECT_EQ(found[procedure], expected);
  }
}

}  // namespace
}  // namespace kvx::test
