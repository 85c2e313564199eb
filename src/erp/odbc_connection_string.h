#pragma once
#include <string>

namespace kvx {

/// What a connection string is built from. server is "host" or "host,port" (a leading "tcp:" is
/// ignored).
struct OdbcLogin {
  std::string server;
  std::string database;
  std::string user;
  std::string password;
  std::string application;
};

/// The ODBC connection string of this platform's SQL Server driver. Empty fields are left out.
/// Every value is quoted as the driver needs, so no value can add keywords of its own. Throws
/// OdbcError for a port that is not a number and for a value the driver cannot carry as one value
/// (a NUL character; with FreeTDS also the pair "};").
std::string OdbcConnectionString(const OdbcLogin& login);

}  // namespace kvx
