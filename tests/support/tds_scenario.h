#pragma once

namespace kvx::test {

class TdsServer;

/// Fills the stand-in with the demo data set: its databases and the handlers of their procedures.
/// Used by kvx_tds_standin --scenario demo (the demo and the benchmarks).
void InstallDemoScenario(TdsServer& server);

}  // namespace kvx::test
