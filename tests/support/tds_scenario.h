#pragma once
#include <string>

namespace kvx::test {

class TdsServer;

struct ScenarioOptions {
  /// The FTP account the demo's points of sale deliver to (host:port).
  std::string ftp_host;
  std::string ftp_user;
  std::string ftp_password;
  /// Size of the benchmark's export document.
  long bench_megabytes = 200;
};

/// The demo's ERP database "DEMO": two points of sale whose procedures return plausible export
/// documents. The procedure set is not registered yet, so the demo installs it first.
void InstallDemoScenario(TdsServer& server, const ScenarioOptions& options);

/// The benchmark's database "BENCH": IE_KVX_SPRZEDAZ, called as a procedure or in a batch, returns
/// a sales document of bench_megabytes megabytes as a FOR XML result, generated while it is sent.
void InstallBenchScenario(TdsServer& server, const ScenarioOptions& options);

}  // namespace kvx::test
