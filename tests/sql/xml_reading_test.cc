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

const char kAnswerReader[] = "IE_KVX_DRAVO_ROZCZYTAJ_XML";
const char kPackageReader[] = "IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY";

// Positions at which `sequence` starts, in order.
std::vector<std::size_t> FindAll(const Tokens& t, const std::vector<std::string>& sequence,
                                 std::size_t from = 0, std::size_t end = std::string::npos) {
  std::vector<std::size_t> found;
  end = std::min(end, t.size());
  for (std::size_t i = FindTokens(t, sequence, from, end); i < end;) {
    found.push_back(i);
    i = FindTokens(t, sequence, i + 1, end);
  }
  return found;
}

// Index of the last `text` before `pos`, or t.size().
std::size_t LastBefore(const Tokens& t, const std::string& text, std::size_t pos) {
  for (std::size_t i = std::min(pos, t.size()); i-- > 0;) {
    if (t[i].text == text) return i;
  }
  return t.size();
}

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

// Name of the WITH column mapped to the node's @mp:id, or "" when none is.
std::string DocumentOrderColumn(const Tokens& t, std::size_t with_open, std::size_t with_close) {
  for (std::size_t i = with_open + 1; i < with_close; ++i) {
    if (t[i].kind != SqlToken::Kind::kString || t[i].text != "@mp:id") continue;
    std::size_t start = with_open + 1;
    for (std::size_t k = with_open + 1; k < i; ++k) {
      if (t[k].text == "(") k = ClosingParenthesis(t, k);
      else if (t[k].text == ",") start = k + 1;
    }
    return t[start].text;
  }
  return "";
}

// Rows of an OPENXML rowset come in no promised order, so reads of elements that may repeat order
// by the node id: a table of rows keeps document order, and a single value is the last element.
TEST(XmlReading, ReadsOfRepeatableElementsFollowDocumentOrder) {
  std::set<std::string> checked;
  for (const ProcedureDefinition& definition : ProcedureDefinitions()) {
    const Tokens& t = definition.tokens;
    for (const std::size_t at : FindAll(t, {"OPENXML", "("})) {
      const std::size_t close = ClosingParenthesis(t, at + 1);
      if (close + 2 >= t.size() || at + 4 >= close || t[close + 1].text != "WITH") continue;
      const std::string path = t[at + 4].text;
      if (std::count(path.begin(), path.end(), '/') < 2) continue;  // the root element is single
      SCOPED_TRACE(definition.name + " " + path);
      checked.insert(definition.name + " " + path);

      const std::size_t with_close = ClosingParenthesis(t, close + 2);
      const std::string column = DocumentOrderColumn(t, close + 2, with_close);
      EXPECT_NE(column, "") << "no column maps @mp:id";
      EXPECT_EQ(FindTokens(t, {"ORDER", "BY", column}, with_close + 1), with_close + 1);

      const std::size_t select = LastBefore(t, "SELECT", at);
      const bool top_one = FindTokens(t, {"SELECT", "TOP", "1"}, select) == select;
      const std::size_t first = select + (top_one ? 3 : 1);
      if (first + 1 < t.size() && t[first].text.rfind('@', 0) == 0 && t[first + 1].text == "=") {
        EXPECT_TRUE(top_one) << "a variable read from several rows keeps an unspecified one";
        EXPECT_EQ(FindTokens(t, {"ORDER", "BY", column, "DESC"}, with_close + 1), with_close + 1);
      }
    }
  }
  EXPECT_TRUE(checked.count(std::string(kAnswerReader) + " /XML_STR/PARAMETRY"));
  EXPECT_TRUE(checked.count(std::string(kPackageReader) + " /XML_STR/BINARY"));
}

// A bad INT or DATETIME attribute in an answer raises a server error while the document is
// prepared; without the CATCH the document would stay allocated for the rest of the connection.
TEST(XmlReading, EveryPreparedDocumentIsRemovedAlsoAfterAServerError) {
  std::set<std::string> preparing;
  for (const ProcedureDefinition& definition : ProcedureDefinitions()) {
    const Tokens& t = definition.tokens;
    for (const std::size_t prepare : FindAll(t, {"SP_XML_PREPAREDOCUMENT"})) {
      SCOPED_TRACE(definition.name);
      preparing.insert(definition.name);
      const std::string handle = t[prepare + 1].text;
      const std::size_t try_at = FindTokens(t, {"BEGIN", "TRY"}, prepare);
      const std::size_t end_try = FindTokens(t, {"END", "TRY"}, try_at);
      const std::size_t end_catch = FindTokens(t, {"END", "CATCH"}, end_try);
      EXPECT_LT(end_catch, t.size()) << "no TRY ... CATCH after the preparation";
      if (end_catch == t.size()) continue;
      EXPECT_EQ(FindTokens(t, {"BEGIN", "CATCH"}, end_try), end_try + 2);

      // A failed preparation leaves no document to remove; its parser error ends the call.
      const std::string status = prepare >= 2 && t[prepare - 1].text == "=" ? t[prepare - 2].text : "?";
      EXPECT_LT(FindTokens(t, {"IF", status, "<>", "0", "RETURN", "-", "1"}, prepare, try_at), try_at);
      EXPECT_EQ(FindTokens(t, {handle}, prepare + 2, try_at), try_at) << "handle used outside the TRY";
      for (const std::size_t read : FindAll(t, {"OPENXML", "(", handle})) {
        EXPECT_TRUE(try_at < read && read < end_try) << "OPENXML outside the TRY";
      }

      const std::size_t removed = FindTokens(t, {"SP_XML_REMOVEDOCUMENT", handle}, end_try, end_catch);
      EXPECT_LT(removed, end_catch) << "the CATCH does not remove the document";
      EXPECT_LT(FindTokens(t, {"ERROR_MESSAGE", "(", ")"}, removed, end_catch), end_catch);
      EXPECT_LT(FindTokens(t, {"ERROR_NUMBER", "(", ")"}, removed, end_catch), end_catch);
      const std::size_t raised = std::min(FindTokens(t, {"RAISERROR"}, removed, end_catch),
                                          FindTokens(t, {"GOTO", "ERROR"}, removed, end_catch));
      EXPECT_LT(raised, end_catch) << "the CATCH does not raise the error again";

      EXPECT_EQ(FindTokens(t, {"EXEC", "SP_XML_REMOVEDOCUMENT", handle}, end_catch + 2), end_catch + 2)
          << "the document is not removed right after the CATCH";
      for (const std::size_t jump : FindAll(t, {"GOTO"}, try_at, end_try)) {
        const std::size_t block = LastBefore(t, "BEGIN", jump);
        EXPECT_LT(FindTokens(t, {"SP_XML_REMOVEDOCUMENT", handle}, block, jump), jump)
            << "a GOTO leaves the TRY without removing the document";
      }
    }
  }
  EXPECT_TRUE(preparing.count(kAnswerReader));
  EXPECT_TRUE(preparing.count(kPackageReader));
}

}  // namespace
}  // namespace kvx::test
