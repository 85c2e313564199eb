#pragma once
#include <string_view>

namespace kvx {

/// The T-SQL script of every procedure the program installs into an ERP database, as kept in
/// src/sql/kvx_procedures.sql (UTF-8, batches separated by lines that read GO).
std::string_view ProcedureScript();

}  // namespace kvx
