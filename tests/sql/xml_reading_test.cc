#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "procedure_definitions.h"
#include "sql_tokens.h"

namespace kvx::test {
namespace {

using Tokens = std::vector<SqlToken>;

const char kPackageReader[] = "IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY";

// Index of the first xml type method call (.value, .nodes, .query, .exist, .modify), or t.size().
std::size_t FirstXmlMethod(const Tokens& t) {
  static const std::set<std::string> kMethods = {"VALUE", "NODES", "QUERY", "EXIST", "MODIFY"};
  for (std::size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i].text == "." && kMethods.count(t[i + 1].text) && t[i + 2].text == "(") return i;
  }
  return t.size();
}

// An ODBC session runs with ARITHABORT OFF, and at compatibility level 80 nothing else switches it
// on: every xml method call then fails with error 1934.
TEST(XmlReading, ProceduresCallingXmlMethodsSwitchArithabortOnFirst) {
  std::set<std::string> callers;
  for (const ProcedureDefinition& definition : ProcedureDefinitions()) {
    const std::size_t method = FirstXmlMethod(definition.tokens);
    if (method == definition.tokens.size()) continue;
    SCOPED_TRACE(definition.name);
    callers.insert(definition.name);
    EXPECT_LT(FindTokens(definition.tokens, {"SET", "ARITHABORT", "ON"}), method);
  }
  EXPECT_TRUE(callers.count(kPackageReader));
}

}  // namespace
}  // namespace kvx::test
