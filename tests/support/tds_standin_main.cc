// kvx_tds_standin: the SQL Server stand-in as a process, for the demo and the benchmarks.
//   kvx_tds_standin [--port-file FILE] [--scenario demo|bench] [--ftp-host H --ftp-user U
//                   --ftp-password P] [--points-of-sale N] [--megabytes N] [DATABASE...]
// Prints the port on stdout (and writes it to FILE) and serves until killed.
#include <iostream>
#include <string>

#include "support/standin_process.h"
#include "support/tds_scenario.h"
#include "support/tds_server.h"

namespace {

int Usage() {
  std::cerr << "usage: kvx_tds_standin [--port-file FILE] [--scenario demo|bench] [--ftp-host H "
               "--ftp-user U --ftp-password P] [--points-of-sale N] [--megabytes N] [DATABASE...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kvx::test::BlockStopSignals();

  std::string port_file;
  std::string scenario;
  kvx::test::ScenarioOptions options;
  kvx::test::TdsServer server;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (arg == "--scenario" && i + 1 < argc) {
      scenario = argv[++i];
    } else if (arg == "--ftp-host" && i + 1 < argc) {
      options.ftp_host = argv[++i];
    } else if (arg == "--ftp-user" && i + 1 < argc) {
      options.ftp_user = argv[++i];
    } else if (arg == "--ftp-password" && i + 1 < argc) {
      options.ftp_password = argv[++i];
    } else if (arg == "--points-of-sale" && i + 1 < argc) {
      options.points_of_sale = std::stoi(argv[++i]);
    } else if (arg == "--megabytes" && i + 1 < argc) {
      options.bench_megabytes = std::stol(argv[++i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      server.AddDatabase(arg);
    }
  }
  if (scenario == "demo") {
    kvx::test::InstallDemoScenario(server, options);
  } else if (scenario == "bench") {
    kvx::test::InstallBenchScenario(server, options);
  } else if (!scenario.empty()) {
    return Usage();
  }
  kvx::test::AnnouncePortAndWaitForStop(server.port(), port_file);
  return 0;
}
