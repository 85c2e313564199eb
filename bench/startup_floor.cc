// The start-up floor: a program that links only the three libraries the console needs (SQLite, ODBC,
// libcurl) and prints one line, for run_startup_bench.sh to set the program's start beside.
#include <curl/curl.h>
#include <sql.h>
#include <sqlite3.h>

#include <iostream>

int main() {
  // One call into each library keeps it among the program's needed libraries.
  SQLHANDLE env = SQL_NULL_HANDLE;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  std::cout << sqlite3_libversion() << " " << curl_version() << "\n";
}
