#pragma once
#include <string>

namespace kvx::test {

/// For the stand-in programs the demo and the benchmarks start: blocks SIGINT and SIGTERM in every
/// thread started after it, so that only the main thread takes them in WaitForStop.
void BlockStopSignals();

/// Tells the starter the port (on standard output and, when port_file is not empty, in that file,
/// which appears whole at once), then waits for SIGINT or SIGTERM.
void AnnouncePortAndWaitForStop(int port, const std::string& port_file);

}  // namespace kvx::test
