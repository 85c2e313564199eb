/*
 * Allocates the ODBC environment handle and sets ODBC 3 behaviour on it; if setting the version
 * fails, the handle is freed before the error goes on, since the destructor would not run.
 */
#include "erp/odbc_environment.h"

#include "erp/odbc_diagnostics.h"

namespace kvx {

OdbcEnvironment::OdbcEnvironment() {
  Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, SQL_NULL_HANDLE,
        "SQLAllocHandle(ENV)");
  try {
    Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env_, "SQLSetEnvAttr(ODBC_VERSION)");
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw;
  }
}

OdbcEnvironment::~OdbcEnvironment() { SQLFreeHandle(SQL_HANDLE_ENV, env_); }

}  // namespace kvx
