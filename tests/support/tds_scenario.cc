#include "support/tds_scenario.h"

#include "support/tds_server.h"

namespace kvx::test {

// The demo's ERP database; its procedures are added with the demo data set.
void InstallDemoScenario(TdsServer& server) { server.AddDatabase("DEMO"); }

}  // namespace kvx::test
