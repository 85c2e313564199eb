/*
 * Splits the procedure script into batches, tokenizes each, and keeps the ALTER batches, each
 * named by its fifth token.
 */
#include "procedure_definitions.h"

#include "erp/script_batches.h"
#include "sql/procedure_script.h"

namespace kvx::test {

std::vector<ProcedureDefinition> ProcedureDefinitions() {
  std::vector<ProcedureDefinition> definitions;
  for (const ScriptBatch& batch : SplitScriptBatches(SplitLines(ProcedureScript()))) {
    std::vector<SqlToken> tokens = TokenizeSql(batch.text);
    // The size check makes tokens[4] exist before it is read.
    if (tokens.size() > 4 && tokens[0].text == "ALTER") {
      std::string name = tokens[4].text;
      definitions.push_back({std::move(name), std::move(tokens)});
    }
  }
  return definitions;
}

}  // namespace kvx::test
