#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "procedure_definitions.h"
#include "sql_tokens.h"

namespace kvx::test {
namespace {

using Tokens = std::vector<SqlToken>;

const char kRequestBuilder[] = "IE_KVX_DRAVO_STWORZ_XML";

// Index of the END that closes the BEGIN at `begin`, or t.size().
std::size_t BlockEnd(const Tokens& t, std::size_t begin) {
  int depth = 0;
  for (std::size_t i = begin; i < t.size(); ++i) {
    if (t[i].kind != SqlToken::Kind::kWord) continue;
    if (t[i].text == "BEGIN" || t[i].text == "CASE") ++depth;
    if (t[i].text == "END" && --depth == 0) return i;
  }
  return t.size();
}

struct TaskBlock {
  std::string task;
  std::size_t begin;
  std::size_t end;
};

// The blocks "IF @ZADANIE = 'task' BEGIN ... END".
std::vector<TaskBlock> TaskBlocks(const Tokens& t) {
  std::vector<TaskBlock> blocks;
  for (std::size_t i = FindTokens(t, {"IF", "@ZADANIE", "="}); i + 4 < t.size();
       i = FindTokens(t, {"IF", "@ZADANIE", "="}, i + 1)) {
    if (t[i + 3].kind == SqlToken::Kind::kString && t[i + 4].text == "BEGIN") {
      blocks.push_back({t[i + 3].text, i + 4, BlockEnd(t, i + 4)});
    }
  }
  return blocks;
}

// The request of the task as the procedure's text builds it: "ZADANIE=word" for the root's
// attribute, then "NAZWA COLUMN=expression" for each row put into #TMP_PARAMETRY, in text order.
// Rows inside another task's block are left out; rows outside every block count for all tasks.
std::vector<std::string> RequestOf(const Tokens& t, const std::string& task) {
  const std::vector<TaskBlock> blocks = TaskBlocks(t);
  const auto in_other_task = [&](std::size_t at) {
    for (const TaskBlock& b : blocks) {
      if (b.begin < at && at < b.end) return b.task != task;
    }
    return false;
  };
  std::vector<std::string> request;
  const std::size_t as = FindTokens(t, {"AS", "ZADANIE"});
  if (as > 0 && as < t.size()) {
    const SqlToken& value = t[as - 1];
    if (value.kind == SqlToken::Kind::kString) request.push_back("ZADANIE=" + value.text);
    for (const TaskBlock& b : blocks) {
      const std::size_t set = FindTokens(t, {"SET", value.text, "="}, b.begin, b.end);
      if (b.task == task && set + 3 < b.end) request.push_back("ZADANIE=" + t[set + 3].text);
    }
  }
  const std::vector<std::string> insert = {"INSERT", "INTO", "#TMP_PARAMETRY", "(", "NAZWA", ","};
  for (std::size_t i = FindTokens(t, insert); i + 12 < t.size(); i = FindTokens(t, insert, i + 1)) {
    // ... ( NAZWA , COLUMN ) VALUES ( 'name' , expression )
    if (in_other_task(i) || t[i + 8].text != "VALUES") continue;
    const std::size_t close = ClosingParenthesis(t, i + 9);
    request.push_back(t[i + 10].text + " " + t[i + 6].text + "=" + JoinTokens(t, i + 12, close));
  }
  return request;
}

// No server runs the script here and the stand-in builds the request with code of its own: only
// the text shows which value goes under which name, and for which task.
TEST(DravoRequest, EachTaskPutsItsParametersIntoTheMessageInOrder) {
  struct Case {
    std::string task;
    std::vector<std::string> request;
  };
  const Case kCases[] = {
      {"RAP",
       {"ZADANIE=RAPORT", "WERSJA_PROTOKOLU WARTOSC_INT=@WERSJA_PROTOKOLU", "NIP WARTOSC_STR=@NIP",
        "WERSJA_EXE WARTOSC_STR=@WERSJA_APLIKACJI", "NAZWA_BAZY WARTOSC_STR=DB_NAME()",
        "WERSJA_BAZY WARTOSC_STR=@WERSJA_BAZY", "STANOWISKO_IP WARTOSC_STR=@STANOWISKO_IP",
        "KVX_ID_PS WARTOSC_STR=@ID_PS"}},
      {"AKT",
       {"ZADANIE=AKTUALIZACJA", "WERSJA_PROTOKOLU WARTOSC_INT=@WERSJA_PROTOKOLU",
        "WERSJA_EXE WARTOSC_STR=@WERSJA_APLIKACJI", "WERSJA WARTOSC_STR=@WERSJA_POBIERANA",
        "PLATFORMA WARTOSC_STR=@PLATFORMA", "KVX_ID_PS WARTOSC_STR=@ID_PS"}},
  };
  for (const ProcedureDefinition& definition : ProcedureDefinitions()) {
    if (definition.name != kRequestBuilder) continue;
    std::set<std::string> tasks;
    for (const TaskBlock& block : TaskBlocks(definition.tokens)) tasks.insert(block.task);
    EXPECT_EQ(tasks, (std::set<std::string>{"RAP", "AKT"}));
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.task);
      EXPECT_EQ(RequestOf(definition.tokens, c.task), c.request);
    }
    return;
  }
  FAIL() << "no definition of " << kRequestBuilder;
}

}  // namespace
}  // namespace kvx::test
