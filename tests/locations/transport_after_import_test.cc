/*
 * Runs an import of locations and then a stock export to a local test server, once for each
 * secured value of FTP_PROTOKOL. Each case starts an explicit-TLS or implicit-TLS FTP server, or
 * an SFTP server whose host key goes into known_hosts first, and a simulated ERP whose FTP_HOST is
 * only an address and port. After the import the row must hold that host and still the chosen
 * protocol. ExportForLocation must then deliver exactly one file to that server.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "config/config_store.h"
#include "config/location_table.h"
#include "erp/erp_connection.h"
#include "export/export_run.h"
#include "locations/location_import.h"
#include "support/erp_simulation.h"
#include "support/fixed_clock.h"
#include "support/ftp_server.h"
#include "support/sftp_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_files.h"

namespace kvx {
namespace {

// Every /AUTO import writes the ERP's bare FTP_HOST over the location's; the transport chosen in
// the editor lives in a column of its own, so the files still travel secured after the import.
TEST(TransportAfterImportTest, TheChosenTransportOutlivesTheImport) {
  test::TestCertificates certificates;
  const struct {
    const char* protokol;
    test::FtpServerTls tls;
  } cases[] = {{"FTPS", test::FtpServerTls::kExplicit},
               {"FTPS_IMPLICIT", test::FtpServerTls::kImplicit},
               {"SFTP", test::FtpServerTls::kNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protokol);
    test::ScopedTempDir dir;
    // Only one of the two servers runs per case; optional leaves the other unconstructed.
    std::optional<test::FtpServer> ftps;
    std::optional<test::SftpServer> sftp;
    if (c.tls == test::FtpServerTls::kNone) {
      sftp.emplace();
      // The server's key is trusted in advance, so the SFTP connection needs no acceptance of an
      // unknown host.
      std::ofstream(dir.path() / "known_hosts") << sftp->KnownHostsLine() << "\n";
    } else {
      ftps.emplace(test::FtpServerOptions{.tls = c.tls, .certificate = certificates.trusted()});
    }
    // The port comes from whichever server runs, and the ERP's FTP_HOST names only it.
    const int port = sftp ? sftp->port() : ftps->port();
    const std::string bare_host = "127.0.0.1:" + std::to_string(port);

    test::TdsServer server;
    test::SimulatedErp simulated(server, {.database = "ERP1",
                                          .points_of_sale = {{"0012", "PB12", "Sklep", "Łódź"}},
                                          .ftp_host = bare_host,
                                          .ftp_user = "kvx",
                                          .ftp_password = "tajne"});
    ConfigStore store(dir.path() / "dane.sqlite");
    ExportLocation chosen;
    chosen.SERWER = server.DataSource();
    chosen.BAZA = "ERP1";
    chosen.ID_PS = "0012";
    chosen.FTP_PROTOKOL = c.protokol;
    // Stored before the import under ID_PS 0012, so the import updates this row instead of adding
    // one.
    store.InsertLocation(chosen);
    const AppPaths paths{dir.path()};
    ErpConnection erp(paths);
    LocationTable table(store);

    ASSERT_TRUE(ImportAllLocations(erp, table, store));

    const auto rows = store.ReadLocations();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].FTP_HOST, bare_host);
    EXPECT_EQ(rows[0].FTP_PROTOKOL, c.protokol);
    // The client trusts the test CA for TLS and the known_hosts file for SFTP.
    FtpClient ftp(FtpWaits{}, FtpTrust{certificates.ca(), dir.path() / "known_hosts"});
    test::FixedClock clock{MakeLocalTime(2026, 3, 10, 6, 30, 7)};
    ExportContext context{erp, table, ftp, paths, clock, {}};
    ExportKinds stock;
    stock.STAN_MAG = true;
    // The expected name is built from the stock kind, the ID_PS, the export day and the fixed
    // clock's time.
    EXPECT_TRUE(ExportForLocation(context, rows[0], MakeLocalTime(2026, 3, 9), stock));
    // Both servers refuse clear text, so a file there went secured.
    EXPECT_EQ(test::FilesIn(sftp ? sftp->home() : ftps->home()),
              std::vector<std::string>{"KVX_SM_0012_20260309_20260310063007.xml"});
  }
}

}  // namespace
}  // namespace kvx
