/*
 * Factory functions for OdbcParam: each sets the type and stores the value, leaving it NULL
 * (monostate) when the optional is empty. InOut changes only the direction of a temporary and
 * moves it back out.
 */
#include "erp/odbc_param.h"

#include <utility>

namespace kvx {

OdbcParam OdbcParam::Int(std::optional<std::int32_t> v) {
  OdbcParam p;
  p.type = OdbcType::kInt;
  if (v) p.value = *v;
  return p;
}

OdbcParam OdbcParam::Bit(std::optional<bool> v) {
  OdbcParam p;
  p.type = OdbcType::kBit;
  if (v) p.value = *v;
  return p;
}

OdbcParam OdbcParam::Text(std::optional<std::string> v) {
  OdbcParam p;
  p.type = OdbcType::kText;
  if (v) p.value = std::move(*v);
  return p;
}

OdbcParam OdbcParam::LongText(std::optional<std::string> v) {
  // Reuses Text for the value and changes only the type.
  OdbcParam p = Text(std::move(v));
  p.type = OdbcType::kLongText;
  return p;
}

// The value holds an empty string only to mark the parameter as not NULL; binding reads the text
// through borrowed, and BoundValue returns this empty string.
OdbcParam OdbcParam::BorrowedText(const std::string& v) {
  OdbcParam p;
  p.type = OdbcType::kLongText;
  p.value = std::string();  // not NULL; the text itself stays where it is
  p.borrowed = &v;
  return p;
}

OdbcParam OdbcParam::DateTime(std::optional<OdbcDateTime> v) {
  OdbcParam p;
  p.type = OdbcType::kDateTime;
  if (v) p.value = *v;
  return p;
}

OdbcParam OdbcParam::Null(OdbcType type) {
  OdbcParam p;
  p.type = type;
  return p;
}

// Rvalue-only, for chains such as OdbcParam::Int(5).InOut().
OdbcParam OdbcParam::InOut() && {
  direction = OdbcDirection::kInputOutput;
  return std::move(*this);
}

}  // namespace kvx
