/*
 * Implements the tokenizer and index helpers used by the SQL tests. TokenizeSql makes a single
 * pass over a batch, skipping whitespace and comments and emitting string literals through
 * ReadQuoted, then bracketed names, numbers, words and symbols. Words are upper-cased, so tests
 * compare keywords and names without regard to case. JoinTokens, FindTokens and ClosingParenthesis
 * work on the resulting vector by index and signal "not found" with tokens.size() or the given
 * end.
 */
#include "sql_tokens.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kvx::test {
namespace {

// Bytes at or above 0x80 count as word characters, so a UTF-8 letter stays inside its word.
bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Reads a quoted run starting at `pos` (on the opening quote); a doubled closing quote is an
// escaped one. Returns the position after the closing quote.
std::size_t ReadQuoted(std::string_view sql, std::size_t pos, char close, std::string& out) {
  // A doubled closing character is an escaped one: 'it''s' reads as it's.
  for (std::size_t i = pos + 1; i < sql.size(); ++i) {
    if (sql[i] != close) {
      out += sql[i];
    } else if (i + 1 < sql.size() && sql[i + 1] == close) {
      out += close;
      ++i;
    } else {
      return i + 1;
    }
  }
  // Reaching the end of the batch without a closing character throws.
  throw std::runtime_error("unterminated quoted text at offset " + std::to_string(pos));
}

}  // namespace

std::vector<SqlToken> TokenizeSql(std::string_view sql) {
  std::vector<SqlToken> tokens;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      const std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end;
    } else if (sql.substr(i, 2) == "/*") {
      const std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) throw std::runtime_error("unterminated comment");
      i = end + 2;
    } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'')) {
      std::string text;
      const bool national = c != '\'';
      i = ReadQuoted(sql, national ? i + 1 : i, '\'', text);
      tokens.push_back({SqlToken::Kind::kString, text, national});
    } else if (c == '[') {
      std::string text;
      i = ReadQuoted(sql, i, ']', text);
      // Bracketed names become upper-cased words, so [dbo] equals DBO.
      tokens.push_back({SqlToken::Kind::kWord, Upper(text)});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Digits and dots form one token, e.g. "10.5"; a leading minus stays a separate symbol.
      std::size_t end = i;
      while (end < sql.size() &&
             (std::isdigit(static_cast<unsigned char>(sql[end])) || sql[end] == '.')) {
        ++end;
      }
      tokens.push_back({SqlToken::Kind::kNumber, std::string(sql.substr(i, end - i))});
      i = end;
    } else if (IsWordChar(c)) {
      std::size_t end = i;
      while (end < sql.size() && IsWordChar(sql[end])) ++end;
      tokens.push_back({SqlToken::Kind::kWord, Upper(sql.substr(i, end - i))});
      i = end;
    } else {
      // Only <>, >= and <= form two-character symbols; every other character, ":" and "="
      // included, is a symbol of its own.
      const bool two = sql.substr(i, 2) == "<>" || sql.substr(i, 2) == ">=" || sql.substr(i, 2) == "<=";
      tokens.push_back({SqlToken::Kind::kSymbol, std::string(sql.substr(i, two ? 2 : 1))});
      i += two ? 2 : 1;
    }
  }
  return tokens;
}

std::string JoinTokens(const std::vector<SqlToken>& tokens, std::size_t begin, std::size_t end) {
  std::string text;
  for (std::size_t i = begin; i < end; ++i) text += tokens[i].text;
  return text;
}

std::size_t FindTokens(const std::vector<SqlToken>& tokens, const std::vector<std::string>& sequence,
                       std::size_t from, std::size_t end) {
  // The default end, npos, is clamped to the size of the vector.
  end = std::min(end, tokens.size());
  // An empty or inverted range returns end, meaning not found.
  if (from >= end) return end;
  const auto it = std::search(tokens.begin() + static_cast<std::ptrdiff_t>(from),
                              tokens.begin() + static_cast<std::ptrdiff_t>(end), sequence.begin(),
                              sequence.end(),
                              [](const SqlToken& t, const std::string& s) { return t.text == s; });
  // std::search returns the range end when there is no match; an empty sequence matches at from.
  return static_cast<std::size_t>(it - tokens.begin());
}

// Depth starts at 0 at `open`, so tokens[open] must be "("; non-symbol tokens are skipped, so
// brackets inside strings do not count.
std::size_t ClosingParenthesis(const std::vector<SqlToken>& tokens, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (tokens[i].kind != SqlToken::Kind::kSymbol) continue;
    depth += tokens[i].text == "(" ? 1 : tokens[i].text == ")" ? -1 : 0;
    if (depth == 0) return i;
  }
  return tokens.size();
}

}  // namespace kvx::test
