#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/date_time.h"

namespace kvx {

/// A date-time value of the server, to the second (fractions are dropped).
using OdbcDateTime = LocalTime;

/// A value read from or sent to the server. monostate is NULL.
using OdbcValue = std::variant<std::monostate, std::int32_t, bool, std::string, OdbcDateTime>;

enum class OdbcType { kInt, kBit, kText, kLongText, kDateTime };

enum class OdbcDirection { kInput, kInputOutput, kOutput };

/// A positional parameter of a query or a procedure call.
struct OdbcParam {
  OdbcType type = OdbcType::kText;
  OdbcDirection direction = OdbcDirection::kInput;
  OdbcValue value;  ///< monostate sends NULL
  /// For output text parameters: the most characters the server may return (rest truncated).
  std::size_t max_chars = 4000;
  /// A long input text read straight from the caller's string, which must outlive the call.
  const std::string* borrowed = nullptr;

  static OdbcParam Int(std::optional<std::int32_t> v);
  static OdbcParam Bit(std::optional<bool> v);
  /// UTF-8 text. Sent as NVARCHAR up to 4000 characters and as NVARCHAR(MAX) beyond (the driver
  /// cuts longer NVARCHAR values silently).
  static OdbcParam Text(std::optional<std::string> v);
  /// UTF-8 text always sent as NVARCHAR(MAX).
  static OdbcParam LongText(std::optional<std::string> v);
  /// UTF-8 text sent as NVARCHAR(MAX) straight from v, which must live until the call has ended:
  /// a text of tens of megabytes is not copied with the parameter, only turned into UTF-16 once.
  static OdbcParam BorrowedText(const std::string& v);
  static OdbcParam DateTime(std::optional<OdbcDateTime> v);
  /// NULL of the given type.
  static OdbcParam Null(OdbcType type);
  /// The same parameter passed as input/output.
  OdbcParam InOut() &&;
};

}  // namespace kvx
