#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kvx::test {

/// A T-SQL token outside comments. Words (keywords, identifiers, @variables, [bracketed] names) are
/// upper-cased; string literals keep their text between the quotes.
struct SqlToken {
  enum class Kind { kWord, kNumber, kString, kSymbol };
  Kind kind;
  std::string text;
  bool national = false;  // a string literal written N'...'
};

/// Splits one batch into tokens. Throws std::runtime_error for an unterminated string, bracketed
/// name or block comment, which a server would reject.
std::vector<SqlToken> TokenizeSql(std::string_view batch);

/// Joins token texts without spaces: "NUMERIC", "(", "10", ",", "0", ")" gives "NUMERIC(10,0)".
std::string JoinTokens(const std::vector<SqlToken>& tokens, std::size_t begin, std::size_t end);

/// Index of the first run of tokens, at or after `from` and before `end`, whose texts are `sequence`;
/// `end` (by default tokens.size()) when there is none.
std::size_t FindTokens(const std::vector<SqlToken>& tokens, const std::vector<std::string>& sequence,
                       std::size_t from = 0, std::size_t end = std::string::npos);

/// Index of the ")" that closes the "(" at `open`; tokens.size() when it is never closed.
std::size_t ClosingParenthesis(const std::vector<SqlToken>& tokens, std::size_t open);

}  // namespace kvx::test
