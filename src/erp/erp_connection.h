#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "common/app_paths.h"
#include "common/date_time.h"
#include "erp/odbc.h"

namespace kvx {

/// The protocol version of the procedure set this program brings, the one the installer registers.
inline constexpr int ProtocolVersion = 6;
/// The oldest registered version the program still opens: its procedures differ from this
/// program's only in what the next installation brings, and /AUTO's import must get through to
/// the installation step, which then brings the database up to ProtocolVersion. Without that an
/// installation updated by itself would stop at every run until someone ran /INSTALL.
inline constexpr int OldestUpgradableProtocolVersion = 5;
/// This program's name in WERSJE_PROTOKOLOW.
inline constexpr const char* ApplicationName = "TervoKVXExporter";
/// This program's identity in WERSJE_PROTOKOLOW and towards Dravo; never changes between versions.
inline constexpr const char* ApplicationId = "7C3E91A4-5B2D-4F68-9E17-D04A6B8C2F35";

/// Time-out of statements run directly on the shared connection.
inline constexpr std::chrono::seconds kErpCommandTimeout{60000};
/// Time-out of the protocol check, the registration and the location import.
inline constexpr std::chrono::seconds kErpShortCommandTimeout{100};

/// The OLE DB connection text of a location's ERP database (one fixed SQL Server login for all
/// locations), as the ERP's administrators know it. For showing only: its values are not quoted, so
/// it is never parsed back into a connection.
std::string BuildErpConnectionString(const std::string& server, const std::string& database);

/// The driver's connection string of a location's ERP database: server ("host" or "host,port"),
/// database, the fixed login and the application name, each passed as exactly one value. Throws
/// OdbcError (Polish message) for a name the driver cannot take.
std::string ErpOdbcConnectionString(const std::string& server, const std::string& database);

/// A procedure error "NAME^message^number" shortened to "message^number"; any other text unchanged.
std::string ShortProcedureMessage(const std::string& message);

struct ProtocolCheck {
  bool accepted = false;
  int version = 0;
};

/// The program's one shared connection to a location's ERP database. Opened per piece of work with
/// OpenErpDatabase and closed with CloseErpDatabase; reused while the same server and database are
/// asked for.
class ErpConnection {
 public:
  /// paths: where bledy.txt lies.
  explicit ErpConnection(AppPaths paths);
  ~ErpConnection();
  ErpConnection(const ErpConnection&) = delete;
  ErpConnection& operator=(const ErpConnection&) = delete;

  /// Opens the database (or keeps it when it is already open, compared case-sensitively) and, with
  /// check_protocol, refuses a database whose registered protocol version is not ProtocolVersion.
  /// Every failure leaves the connection closed and throws std::runtime_error with a message for the
  /// user; unexpected failures are also appended to bledy.txt. Returns true.
  bool OpenErpDatabase(const std::string& server, const std::string& database,
                       bool check_protocol);
  void CloseErpDatabase() noexcept;

  /// The version of this program's procedure set registered in the open database (0 without a
  /// row). Database errors propagate unchanged.
  ProtocolCheck CheckProtocolVersion();
  /// WERSJA_PROTOKOLU of the row of WERSJE_PROTOKOLOW with this identity and name (0 without
  /// one). Database errors propagate unchanged.
  int RegisteredVersion(const std::string& id, const std::string& name);
  /// The server's current date and time. Database errors propagate unchanged.
  LocalTime GetServerTime();

  bool IsOpen() const noexcept { return connection_ != nullptr; }
  const std::string& CurrentServer() const noexcept { return current_server_; }
  const std::string& CurrentDatabase() const noexcept { return current_database_; }
  /// The open connection; throws std::logic_error when closed.
  OdbcConnection& Connection();
  const AppPaths& Paths() const noexcept { return paths_; }

 private:
  void Connect(const std::string& server, const std::string& database, bool check_protocol);

  AppPaths paths_;
  std::unique_ptr<OdbcConnection> connection_;
  std::string current_server_;
  std::string current_database_;
};

}  // namespace kvx
