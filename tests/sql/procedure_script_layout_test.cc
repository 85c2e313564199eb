/*
 * Checks the embedded procedure script's structure without a server, on batches cut by
 * SplitScriptBatches from SplitLines. One test requires a stub batch and then an ALTER batch for
 * each procedure in kProcedures order, with a comment-only batch after the last two. Another
 * requires every ALTER batch to carry the common skeleton of options, error variables and error
 * tail. A third runs token-level checks on every batch: balanced brackets and blocks, GOTO
 * targets, declared variables and national literals for non-ASCII text. The last walks the raw
 * bytes to confirm the script is valid UTF-8.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "erp/script_batches.h"
#include "sql/procedure_script.h"
#include "sql_tokens.h"

namespace kvx::test {
namespace {

// Order in which the script carries the procedures; a comment-only batch follows the last two.
const std::vector<std::string> kProcedures = {
    "IE_KVX_DOK_SPRZEDAZY",
    "IE_KVX_SPRZEDAZ",
    "IE_KVX_STANY_MAGAZYNOWE",
    "IE_KVX_ZAKUPY",
    "IE_KVX_WYDANIA_Z_MAGAZYNU",
    "IE_KVX_PAYBACK",
    "IE_KVX_DRAVO_STWORZ_XML",
    "IE_KVX_DRAVO_ROZCZYTAJ_XML",
    "IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY",
    "IE_KVX_CENY",
    "O_KVX_POBIERZ_PARAMETRY_Z_TERVO",
};

using Tokens = std::vector<SqlToken>;

// Each test splits the script anew; no batches are shared between tests.
std::vector<ScriptBatch> ProgramBatches() { return SplitScriptBatches(SplitLines(ProcedureScript())); }

// FindTokens returns tokens.size() for a missing sequence.
bool Contains(const Tokens& tokens, const std::vector<std::string>& sequence) {
  return FindTokens(tokens, sequence) != tokens.size();
}

// The statement the stub batch passes to sp_executesql, evaluated as the server would build it.
std::string StubCommand(const Tokens& t) {
  // A missing assignment gives tokens.size() + 3, which fails the bound check and yields "".
  const std::size_t name_at = FindTokens(t, {"SET", "@NAZWA_PROCEDURY", "="}) + 3;
  if (name_at >= t.size()) return "";
  const std::string name = t[name_at].text;
  std::string command;
  // A missing @KOMENDA assignment puts command_at past the end, so the loop never runs and the
  // result is "".
  const std::size_t command_at = FindTokens(t, {"SET", "@KOMENDA", "="}) + 3;
  // Keeps only string literals and puts the name in for each @NAZWA_PROCEDURY up to EXEC, so 'A' +
  // @NAZWA_PROCEDURY + 'B' becomes "A<name>B". The tokenizer has already collapsed doubled quotes,
  // so nested N'...' comes out singly quoted, as the server sees it.
  for (std::size_t i = command_at; i < t.size() && t[i].text != "EXEC"; ++i) {
    if (t[i].kind == SqlToken::Kind::kString) command += t[i].text;
    if (t[i].text == "@NAZWA_PROCEDURY") command += name;
  }
  return command;
}

// The stub creates an empty procedure only when none exists, so the following ALTER always has an
// object to alter.
std::string ExpectedStubCommand(const std::string& name) {
  return "IF NOT EXISTS (SELECT * FROM sysobjects WHERE name = N'" + name +
         "' AND type = 'P') EXEC sp_executesql N'CREATE PROCEDURE dbo." + name + " AS SET NOCOUNT ON'";
}

TEST(ProcedureScriptLayout, StubAndDefinitionPerProcedureInOrderWithTwoCommentBatches) {
  const std::vector<ScriptBatch> batches = ProgramBatches();
  // Two batches per procedure plus the two comment-only batches: 11 procedures give 24.
  ASSERT_EQ(batches.size(), 2 * kProcedures.size() + 2);
  std::size_t at = 0;
  for (const std::string& name : kProcedures) {
    SCOPED_TRACE(name);
    const Tokens stub = TokenizeSql(batches[at++].text);
    EXPECT_EQ(StubCommand(stub), ExpectedStubCommand(name));
    EXPECT_TRUE(Contains(stub, {"EXEC", "SP_EXECUTESQL", "@KOMENDA"}));
    EXPECT_FALSE(Contains(stub, {"ALTER"}));

    const Tokens definition = TokenizeSql(batches[at++].text);
    ASSERT_GE(definition.size(), 5u);
    // The tokens ALTER, PROCEDURE, DBO, "." and the name join to "ALTERPROCEDUREDBO.<name>"; words
    // are upper-cased, so dbo in the script matches.
    EXPECT_EQ(JoinTokens(definition, 0, 5), "ALTERPROCEDUREDBO." + name);
    if (name == "IE_KVX_CENY" || name == "O_KVX_POBIERZ_PARAMETRY_Z_TERVO") {
      // Comments are dropped by the tokenizer, so a comment-only batch yields no tokens.
      EXPECT_TRUE(TokenizeSql(batches[at++].text).empty()) << "comment-only batch expected";
    }
  }
}

TEST(ProcedureScriptLayout, EveryDefinitionFollowsTheCommonSkeleton) {
  const std::vector<ScriptBatch> batches = ProgramBatches();
  for (const ScriptBatch& batch : batches) {
    const Tokens t = TokenizeSql(batch.text);
    // Stubs and comment-only batches are skipped; in an ALTER batch token 4 is the name.
    if (t.empty() || t[0].text != "ALTER") continue;
    const std::string name = t[4].text;
    SCOPED_TRACE(name);
    // WITH ENCRYPTION AS must exist and come before the first BEGIN, so it is the procedure's
    // option and not text in the body.
    const std::size_t with = FindTokens(t, {"WITH", "ENCRYPTION", "AS"});
    EXPECT_LT(with, t.size());
    EXPECT_LT(with, FindTokens(t, {"BEGIN"}));
    EXPECT_TRUE(Contains(t, {"SET", "NOCOUNT", "ON"}));
    EXPECT_TRUE(Contains(t, {"SET", "TRANSACTION", "ISOLATION", "LEVEL", "READ", "UNCOMMITTED"}));
    const std::string message_length = name == "IE_KVX_STANY_MAGAZYNOWE" ? "255" : "2000";
    EXPECT_TRUE(Contains(t, {"@KOMUNIKAT", "NVARCHAR", "(", message_length, ")"}));
    // REPLACE doubles each % because RAISERROR reads its message as a format string; "^", "%" and
    // "%%" are string literals here.
    EXPECT_TRUE(Contains(t, {"OK", ":", "RETURN", "0", "ERROR", ":", "SET", "@KOMUNIKAT", "=",
                             "UPPER", "(", "OBJECT_NAME", "(", "@@PROCID", ")", ")", "+", "^", "+",
                             "REPLACE", "(", "@KOMUNIKAT", ",", "%", ",", "%%", ")", "+", "^", "+",
                             "CAST", "(", "@KOD_BLEDU"}));
    // "RETURN -1" tokenizes as RETURN, "-", "1".
    EXPECT_TRUE(Contains(t, {"RAISERROR", "(", "@KOMUNIKAT", ",", "16", ",", "1", ")", "RETURN", "-",
                             "1", "END"}));
    // This procedure is exempt; ExpectedParameters gives it no parameters.
    if (name != "O_KVX_POBIERZ_PARAMETRY_Z_TERVO") {
      EXPECT_TRUE(Contains(t, {"SET", "@KOD_BLEDU", "=", "50000", "SET", "@KOMUNIKAT", "=",
                               "błędne parametry", "GOTO", "ERROR"}));
    }
  }
}

// A @variable followed by one of these words counts as declared; rfind(..., 0) == 0 is a prefix
// test for the T_VCHAR_ user types.
bool IsTypeWord(const std::string& word) {
  static const std::set<std::string> kTypes = {"INT",     "BIT",     "DATETIME",         "TEXT",
                                               "VARCHAR", "NVARCHAR", "NUMERIC", "UNIQUEIDENTIFIER",
                                               "VARBINARY", "TABLE"};
  return kTypes.count(word) > 0 || word.rfind("T_VCHAR_", 0) == 0;
}

// No server runs the script here, so the slips a server would reject at ALTER time are looked for
// in the text: unbalanced brackets or blocks, jumps to missing labels, undeclared variables.
TEST(ProcedureScriptLayout, EveryBatchIsLexicallySound) {
  for (const ScriptBatch& batch : ProgramBatches()) {
    SCOPED_TRACE("batch at line " + std::to_string(batch.first_line));
    Tokens t;
    // TokenizeSql throws on an unterminated string, bracketed name or block comment.
    ASSERT_NO_THROW(t = TokenizeSql(batch.text));
    int parentheses = 0;
    int blocks = 0;
    std::set<std::string> declared, used, labels, targets;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const std::string& s = t[i].text;
      const bool word = t[i].kind == SqlToken::Kind::kWord;
      const bool next_is = i + 1 < t.size();
      if (t[i].kind == SqlToken::Kind::kSymbol) {
        // Only symbol tokens count, so a bracket inside a string literal is ignored.
        parentheses += s == "(" ? 1 : s == ")" ? -1 : 0;
        // A negative count means a ")" came before its "(".
        ASSERT_GE(parentheses, 0);
      }
      // CASE is closed by END just as BEGIN is, so both open a block.
      if (word && (s == "BEGIN" || s == "CASE")) ++blocks;
      if (word && s == "END") {
        --blocks;
        ASSERT_GE(blocks, 0);
      }
      // A word followed by ":" is taken as a label, as in "OK :" and "ERROR :".
      if (word && next_is && t[i + 1].text == ":") labels.insert(s);
      if (word && s == "GOTO" && next_is) targets.insert(t[i + 1].text);
      // @@ system functions are excluded. A variable followed by a type word, as in DECLARE @X INT
      // or a parameter declaration, is declared; any other occurrence is a use.
      if (word && s.size() > 1 && s[0] == '@' && s[1] != '@') {
        (next_is && IsTypeWord(t[i + 1].text) ? declared : used).insert(s);
      }
      // Only plain '...' literals are checked; an N'...' literal may hold any character.
      if (t[i].kind == SqlToken::Kind::kString && !t[i].national) {
        const bool ascii = std::all_of(s.begin(), s.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_TRUE(ascii) << "Polish text needs an N'...' literal: " << s;
      }
    }
    EXPECT_EQ(parentheses, 0);
    EXPECT_EQ(blocks, 0);
    for (const std::string& target : targets) EXPECT_TRUE(labels.count(target)) << "GOTO " << target;
    for (const std::string& variable : used) EXPECT_TRUE(declared.count(variable)) << variable;
  }
}

// Length of the UTF-8 sequence that a lead byte opens, 0 for a byte that cannot lead one.
std::size_t Utf8Length(unsigned char lead) {
  // 0xC3 >> 5 is 6, so it opens 2 bytes; 0xE2 >> 4 is 0xE, 3 bytes; 0xF0 >> 3 is 0x1E, 4 bytes;
  // 0x80 to 0xBF match none of these and return 0.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

// The installer converts the script from UTF-8 to the server's Unicode; a stray byte would garble it.
TEST(ProcedureScriptLayout, TheScriptIsKeptAsValidUtf8) {
  const std::string_view script = ProcedureScript();
  ASSERT_FALSE(script.empty());
  for (std::size_t i = 0; i < script.size();) {
    const std::size_t length = Utf8Length(static_cast<unsigned char>(script[i]));
    ASSERT_NE(length, 0u) << "offset " << i;
    // A sequence cut off by the end of the script fails here.
    ASSERT_LE(i + length, script.size());
    for (std::size_t k = 1; k < length; ++k) {
      // Each continuation byte must have the form 10xxxxxx, so its value shifted right by 6 is 2.
      ASSERT_EQ(static_cast<unsigned char>(script[i + k]) >> 6, 0x2) << "offset " << i;
    }
    i += length;
  }
}

}  // namespace
}  // namespace kvx::test
