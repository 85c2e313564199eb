// The start-up floor: a program that links only the three libraries the console needs (SQLite, ODBC,
// libcurl) and prints one line, for run_startup_bench.sh to set the program's start beside.
#include <curl/curl.h>
#include <sql.h>
#include <sqlite3.h>

#include <iostream>

int main() {
  // Addresses only: what is measured is loading the libraries, not any work of theirs (libcurl's
  // version text alone loads a dozen SASL plug-ins).
  std::cout << reinterpret_cast<const void*>(&sqlite3_open) << " "
            << reinterpret_cast<const void*>(&SQLAllocHandle) << " "
            << reinterpret_cast<const void*>(&curl_easy_init) << "\n";
}
