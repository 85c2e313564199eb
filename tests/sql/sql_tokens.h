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

}  // namespace kvx::test
