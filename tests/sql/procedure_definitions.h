#pragma once
#include <string>
#include <vector>

#include "sql_tokens.h"

namespace kvx::test {

/// One ALTER PROCEDURE batch of the program's script, tokenized.
struct ProcedureDefinition {
  std::string name;
  std::vector<SqlToken> tokens;
};

/// The procedure definitions of the program's script, in script order.
std::vector<ProcedureDefinition> ProcedureDefinitions();

}  // namespace kvx::test
