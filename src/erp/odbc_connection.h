#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace kvx {

class OdbcEnvironment;
class OdbcStatement;

/// One connection to a SQL Server database. Not thread-safe; one statement at a time.
class OdbcConnection {
 public:
  /// Connects with an ODBC connection string (see OdbcConnectionString). The login waits at most
  /// login_timeout. Throws OdbcError; an unreachable server carries native kNativeServerNotFound.
  OdbcConnection(const std::string& odbc_connection_string,
                 std::chrono::seconds login_timeout = std::chrono::seconds(15));
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  /// Runs a text batch and discards any results. A batch that yields nothing (SQL_NO_DATA) succeeds.
  /// timeout zero waits without limit.
  void ExecuteBatch(const std::string& sql,
                    std::chrono::seconds timeout = std::chrono::seconds(0));

  void* native_handle() const noexcept;

 private:
  friend class OdbcStatement;
  std::shared_ptr<OdbcEnvironment> env_;
  void* dbc_ = nullptr;
};

}  // namespace kvx
