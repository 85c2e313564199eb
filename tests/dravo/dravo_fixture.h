#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/location_table.h"
#include "dravo/dravo_context.h"
#include "erp/erp_connection.h"
#include "export/ftp_client.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/fixed_clock.h"
#include "support/temp_dir.h"

namespace kvx::test {

/// The program's side of a Dravo conversation on the 10th of March 2026: a configuration file, the
/// shared ERP connection to databases on the SQL Server stand-in and the Dravo stand-in.
class DravoFixture : public ::testing::Test {
 protected:
  ExportLocation AddLocation(const std::string& id_ps, const std::string& database) {
    ExportLocation location;
    location.SERWER = tds_.DataSource();
    location.BAZA = database;
    location.ID_PS = id_ps;
    location.NAZWA_PS = "Sklep " + id_ps;
    location.LOKALIZACJA_PS = "Łódź";
    location.LISTA_REJESTROW = "FS;PA";
    location.LISTA_MAGAZYNOW = "MAG1";
    location.ID = store_.InsertLocation(location);
    return location;
  }

  /// The procedures called on the stand-in, without schema, in order.
  std::vector<std::string> ProceduresCalled() const {
    std::vector<std::string> names;
    for (const auto& request : tds_.Requests()) {
      if (request.kind != TdsRequest::Kind::kProcedure) continue;
      const auto dot = request.procedure.rfind('.');
      names.push_back(dot == std::string::npos ? request.procedure
                                               : request.procedure.substr(dot + 1));
    }
    return names;
  }

  ScopedTempDir dir_;
  TdsServer tds_;
  DravoServer dravo_;
  AppPaths paths_{dir_.path()};
  FixedClock clock_{MakeLocalTime(2026, 3, 10, 6, 30, 7)};
  ConfigStore store_{dir_.path() / "dane.sqlite"};
  LocationTable table_{store_};
  ErpConnection erp_{paths_};
  FtpClient ftp_;
  DravoContext context_{ExportContext{erp_, table_, ftp_, paths_, clock_, {}}, store_, "3.0.0.0"};
};

}  // namespace kvx::test
