#pragma once
// A parameter bound to a statement: the buffers the driver reads the value from and writes an
// output value into.
#include <string>

#include "erp/odbc_api.h"
#include "erp/odbc_param.h"

namespace kvx {

/// Its buffer and indicator stay put until the statement ends.
struct BoundParam {
  OdbcParam param;
  SQLLEN indicator = 0;
  SQLINTEGER int_value = 0;
  unsigned char bit_value = 0;
  SQL_TIMESTAMP_STRUCT timestamp{};
  std::u16string text;
};

/// Fills b's buffers from b.param and binds them as parameter number (from 1).
void BindParameter(SQLHSTMT stmt, SQLUSMALLINT number, BoundParam& b);

/// The value after the call: the value sent for input parameters (an empty text for a borrowed
/// one), what the driver wrote otherwise.
OdbcValue BoundValue(const BoundParam& b);

}  // namespace kvx
