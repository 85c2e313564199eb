// kvx_tds_standin: the SQL Server stand-in as a process, for the demo and the benchmarks.
//   kvx_tds_standin [--port-file FILE] [--scenario demo] [DATABASE...]
// Prints the port on stdout (and writes it to FILE) and serves until killed.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "support/tds_scenario.h"
#include "support/tds_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::cerr << "usage: kvx_tds_standin [--port-file FILE] [--scenario demo] [DATABASE...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port_file;
  std::string scenario;
  kvx::test::TdsServer server;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (arg == "--scenario" && i + 1 < argc) {
      scenario = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      server.AddDatabase(arg);
    }
  }
  if (scenario == "demo") {
    kvx::test::InstallDemoScenario(server);
  } else if (!scenario.empty()) {
    return Usage();
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (!port_file.empty()) {
    const std::string temporary = port_file + ".tmp";
    std::ofstream(temporary) << server.port() << "\n";
    std::rename(temporary.c_str(), port_file.c_str());
  }
  std::cout << server.port() << std::endl;
  while (!g_stop) pause();
  return 0;
}
