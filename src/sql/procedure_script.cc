/*
 * Wraps the externally defined script bytes and their size in a string_view without copying; the
 * view stays valid for the whole program.
 */
#include "sql/procedure_script.h"

#include <cstddef>

namespace kvx {
namespace detail {
extern const unsigned char kProcedureScriptBytes[];
extern const std::size_t kProcedureScriptSize;
}  // namespace detail

std::string_view ProcedureScript() {
  return {reinterpret_cast<const char*>(detail::kProcedureScriptBytes), detail::kProcedureScriptSize};
}

}  // namespace kvx
