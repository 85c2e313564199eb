#pragma once
#include "erp/odbc_api.h"

namespace kvx {

/// The ODBC environment handle, set to ODBC 3 behaviour. Connections share it and keep it alive.
class OdbcEnvironment {
 public:
  OdbcEnvironment();
  ~OdbcEnvironment();
  OdbcEnvironment(const OdbcEnvironment&) = delete;
  OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;
  SQLHENV handle() const { return env_; }

 private:
  SQLHENV env_ = SQL_NULL_HANDLE;
};

}  // namespace kvx
