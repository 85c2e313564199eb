/*
 * Owns one ODBC connection handle. The constructor creates an environment, allocates the
 * connection handle from it, sets the login timeout and the platform's packet size if any, and
 * connects with the connection string without prompting. The destructor disconnects and frees the
 * handle. ExecuteBatch runs a batch through a statement that lives only for that call.
 */
#include "erp/odbc_connection.h"

#include "erp/odbc_diagnostics.h"
#include "erp/odbc_driver.h"
#include "erp/odbc_environment.h"
#include "erp/odbc_statement.h"
#include "common/utf16_text.h"

namespace kvx {

OdbcConnection::OdbcConnection(const std::string& odbc_connection_string,
                               std::chrono::seconds login_timeout)
    : env_(std::make_shared<OdbcEnvironment>()) {
  SQLHDBC dbc = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env_->handle(), &dbc), SQL_HANDLE_ENV, env_->handle(),
        "SQLAllocHandle(DBC)");
  // Stored before the try; if a later step throws, the catch frees the handle itself because a
  // destructor does not run for a constructor that throws.
  dbc_ = dbc;
  try {
    const auto seconds = static_cast<SQLULEN>(login_timeout.count());
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds),
                            SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(LOGIN_TIMEOUT)");
    // Set before connecting because the packet size is asked for at login; a platform value of 0
    // leaves the driver's default.
    if (const SQLULEN packet = PacketSizeConnectAttribute(); packet != 0) {
      Check(SQLSetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(packet),
                              SQL_IS_UINTEGER),
            SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(PACKET_SIZE)");
    }
    std::u16string text = Utf8ToUtf16(odbc_connection_string);
    SQLSMALLINT out_length = 0;
    // The length is in UTF-16 units; no completed connection string is wanted back, and NOPROMPT
    // keeps the driver from asking for anything missing.
    Check(SQLDriverConnectW(dbc, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), nullptr,
                            0, &out_length, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw;
  }
}

OdbcConnection::~OdbcConnection() {
  // Results are ignored here since a destructor must not throw.
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

void OdbcConnection::ExecuteBatch(const std::string& sql, std::chrono::seconds timeout) {
  OdbcStatement statement(*this);
  statement.SetTimeout(timeout);
  statement.Execute(sql);
  // Drain stands in for reading: the batch's results are discarded.
  statement.Drain();
}

void* OdbcConnection::native_handle() const noexcept { return dbc_; }

}  // namespace kvx
