#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvx {

/// The native error number SQL Server's own clients report for "server does not exist or access
/// denied". The driver's own numbers for an unreachable server are reported as this one.
inline constexpr std::int32_t kNativeServerNotFound = 17;

/// One diagnostic record of the driver, in the driver's order. FreeTDS lists the server's messages
/// by severity, highest first (a refused login gives 18456, then 4060, then its own 08001 record).
struct OdbcDiagRecord {
  std::string sql_state;       ///< five characters, e.g. "42000"
  std::int32_t native = 0;     ///< the server's error number (50000, 2812, 4060, ...) or the driver's
  std::string message;         ///< the text without the "[FreeTDS][SQL Server]"-style prefixes
  /// The number as the driver gave it, when `native` was mapped (20009 or 20013 became 17);
  /// otherwise equal to `native`.
  std::int32_t driver_native = 0;
};

/// Every failure of the ODBC layer. Carries all diagnostic records in the driver's order; what()
/// is the records' messages joined by "\n", first record first (a failure without records, e.g.
/// an invalid argument, carries a single text of its own).
class OdbcError : public std::runtime_error {
 public:
  explicit OdbcError(std::vector<OdbcDiagRecord> records);
  const std::vector<OdbcDiagRecord>& records() const noexcept { return records_; }
  /// True when a record carries this native number.
  bool HasNative(std::int32_t native) const noexcept;
  /// The first record's SQLSTATE, empty without records.
  std::string FirstState() const;

 private:
  std::vector<OdbcDiagRecord> records_;
};

}  // namespace kvx
