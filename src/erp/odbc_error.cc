/*
 * Builds OdbcError's message from its diagnostic records and answers questions about those
 * records.
 */
#include "erp/odbc_error.h"

#include <algorithm>

namespace kvx {
namespace {

std::string JoinMessages(const std::vector<OdbcDiagRecord>& records) {
  std::string text;
  for (const auto& r : records) {
    if (!text.empty()) text += '\n';
    text += r.message;
  }
  return text;
}

}  // namespace

// The base class is initialised before records_, so JoinMessages reads the records before they are
// moved into the member.
OdbcError::OdbcError(std::vector<OdbcDiagRecord> records)
    : std::runtime_error(JoinMessages(records)), records_(std::move(records)) {}

bool OdbcError::HasNative(std::int32_t native) const noexcept {
  return std::any_of(records_.begin(), records_.end(),
                     [native](const OdbcDiagRecord& r) { return r.native == native; });
}

std::string OdbcError::FirstState() const {
  // No records give an empty state rather than throwing.
  return records_.empty() ? std::string() : records_.front().sql_state;
}

}  // namespace kvx
