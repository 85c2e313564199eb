#pragma once
#include <string>

namespace kvx::test {

class TdsServer;

struct ScenarioOptions {
  /// The FTP account the demo's points of sale deliver to (host:port).
  std::string ftp_host;
  std::string ftp_user;
  std::string ftp_password;
  /// Points of sale of the demo database: 0 for the demo's own two, otherwise this many made up
  /// ones with ID_PS "0001", "0002", … (the scale benchmark's).
  int points_of_sale = 0;
  /// Size of the benchmark's export document.
  long bench_megabytes = 200;
};

/// The demo's ERP database "DEMO": two points of sale (or options.points_of_sale) whose procedures return plausible export
/// documents. The procedure set is not registered yet, so the demo installs it first.
void InstallDemoScenario(TdsServer& server, const ScenarioOptions& options);

/// The benchmark's database "BENCH": IE_KVX_SPRZEDAZ, called as a procedure or in a batch, returns
/// a sales document of bench_megabytes megabytes as a FOR XML result, generated while it is sent.
void InstallBenchScenario(TdsServer& server, const ScenarioOptions& options);

}  // namespace kvx::test
