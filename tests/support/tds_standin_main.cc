// kvx_tds_standin: the SQL Server stand-in as a process, for the demo and the benchmarks.
//   kvx_tds_standin [--port-file FILE] [--scenario demo|bench] [--ftp-host H --ftp-user U
//                   --ftp-password P] [--megabytes N] [DATABASE...]
// Prints the port on stdout (and writes it to FILE) and serves until killed.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "support/tds_scenario.h"
#include "support/tds_server.h"

namespace {

int Usage() {
  std::cerr << "usage: kvx_tds_standin [--port-file FILE] [--scenario demo|bench] [--ftp-host H "
               "--ftp-user U --ftp-password P] [--megabytes N] [DATABASE...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before the server starts its threads, so that they inherit the mask and the main
  // thread alone takes the signal in sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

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
  if (!port_file.empty()) {
    const std::string temporary = port_file + ".tmp";
    std::ofstream(temporary) << server.port() << "\n";
    std::rename(temporary.c_str(), port_file.c_str());
  }
  std::cout << server.port() << std::endl;
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;
}
