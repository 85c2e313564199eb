// The location import of many points of sale: an in-process SQL Server stand-in describes N points
// of sale; the import runs three times and prints the time of each: into a fresh configuration file
// (all new), again (all known), then as a run does it, once for every row's database, and into a second file that knows every other one (half new).
//   kvx_location_import_bench [N [DIRECTORY]]     500 points of sale in the temporary directory
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

#include "config/config_store.h"
#include "config/location_table.h"
#include "erp/erp_connection.h"
#include "locations/location_import.h"
#include "support/erp_simulation.h"
#include "support/tds_server.h"

namespace {

using kvx::test::TdsColumn;
using kvx::test::TdsReply;
using kvx::test::TdsRequest;
using kvx::test::TdsResultSet;
using kvx::test::TdsType;
using kvx::test::TdsValue;

std::string IdPs(int i) { return "PS" + std::to_string(i); }

TdsResultSet PointsOfSale(int count) {
  TdsResultSet result;
  result.columns = kvx::test::LocationImportColumns();
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    result.rows.push_back({IdPs(i), "PB" + std::to_string(i % 100), "Sklep Łódź " + n,
                           "Łódź, ul. Żółkiewskiego " + n, "FS;PA;FZ", "MAG1;MAG2",
                           "ftp.example.pl", "użytkownik", "hasło", "kvx/in/" + n, i % 2 == 0});
  }
  return result;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::stoi(argv[1]) : 500;
  const std::filesystem::path parent =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
  const std::filesystem::path dir = parent / ("kvx_import_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  try {
    kvx::test::TdsServer server;
    kvx::test::TdsDatabase& db = server.AddDatabase("ERP");
    db.OnStatementContaining("FROM WERSJE_PROTOKOLOW", [](const TdsRequest&) {
      TdsReply reply;
      reply.results.push_back(TdsResultSet{
          {TdsColumn{"WERSJA_PROTOKOLU", TdsType::kInt}}, {{TdsValue{std::int64_t{6}}}}, {}});
      return reply;
    });
    const TdsResultSet rows = PointsOfSale(count);
    db.OnProcedure(kvx::kLocationImportProcedure, [&](const TdsRequest&) {
      TdsReply reply;
      reply.results.push_back(rows);
      return reply;
    });

    kvx::AppPaths paths(dir);
    kvx::ErpConnection erp(paths);
    const auto import = [&](kvx::ConfigStore& store, const char* round) {
      kvx::LocationTable table(store);
      const auto start = std::chrono::steady_clock::now();
      kvx::ImportLocations(erp, table, store, server.DataSource(), "ERP");
      const auto elapsed = std::chrono::steady_clock::now() - start;
      std::cout << "import (" << round << "): " << Seconds(elapsed) << " s, "
                << store.ReadLocations().size() << " rows\n";
    };
    std::cout << count << " points of sale, configuration files in " << parent.string() << "\n";
    kvx::ConfigStore fresh(dir / "dane.sqlite");
    import(fresh, "all new");
    import(fresh, "all known");
    {
      // What a run does: every row's database, here the same one for each of the count rows.
      kvx::LocationTable table(fresh);
      const auto start = std::chrono::steady_clock::now();
      kvx::ImportAllLocations(erp, table, fresh);
      std::cout << "import of every row's database: "
                << Seconds(std::chrono::steady_clock::now() - start) << " s, "
                << fresh.ReadLocations().size() << " rows\n";
    }
    kvx::ConfigStore half(dir / "polowa.sqlite");
    for (int i = 0; i < count; i += 2) {
      kvx::ExportLocation known;
      known.SERWER = server.DataSource();
      known.BAZA = "ERP";
      known.ID_PS = IdPs(i);
      half.InsertLocation(known);
    }
    import(half, "half new");
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
