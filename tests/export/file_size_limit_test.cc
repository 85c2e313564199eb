/*
 * Runs the installed program end to end under a shell file-size limit and checks that a write past
 * the limit is handled as an ordinary write error. A simulated ERP database answers the sales
 * procedure, and a second test server's address goes into the first location's configuration. The
 * program is started through bash with ulimit, and the wall clock is faked. The test then reads
 * the export directory and the error log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "common/code_page.h"
#include "support/demo_installation.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

// The real program under a file-size limit (`ulimit -f`) smaller than the sales file: the write
// fails as on a full disk (logged, temporary file removed, the next location exported) instead of
// the signal ending the run.
TEST(FileSizeLimitTest, AWriteBeyondTheLimitFailsLikeAFullDisk) {
  test::ScopedTempDir install;
  const auto exe = test::InstallProgramCopy(install.path());
  test::TdsServer server;
  server.AddDatabase("ERP1").OnProcedure("IE_KVX_SPRZEDAZ", [](const test::TdsRequest& call) {
    test::TdsReply reply;
    reply.results.push_back(test::ForXmlResult(test::SimulatedExportDocument(call, 4000)));
    return reply;
  });
  test::SimulatedErp erp(server, {.database = "ERP1",
                                  .points_of_sale = {{"0012", "PB12", "Sklep Łódź", "Łódź"},
                                                     {"0034", "PB34", "Sklep Kraków", "Kraków"}},
                                  .products = 5});
  test::DravoServer dravo;
  test::ConfigureFirstLocation(install.path(), server.DataSource(), "ERP1", "0012", dravo.Url());

  // In bash, ulimit -f counts 1024-byte blocks, so 64 caps each written file at 64 KiB. exec keeps
  // that limit for the started process, and "$@" passes the faked-clock command and the program's
  // flags through unchanged. Monotonic time is left real.
  const auto run = test::RunProcess(
      "/bin/bash",
      {"-c", "ulimit -f 64 && exec \"$@\"", "bash", "/usr/bin/faketime", "-f",
       "@2026-03-10 10:00:00", exe.string(), "/AUTO1", "/STAN_MAG", "/SPRZEDAZ"},
      {{"LC_ALL", "C.UTF-8"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Only the stock files remain. The sales temporary files were removed after their failed writes,
  // and the second location was still exported after the first one failed.
  EXPECT_EQ(test::FilesIn(install.path() / "_PLIKI_EKSPORTU"),
            (std::vector<std::string>{"KVX_SM_0012_20260309_20260310100000.xml",
                                      "KVX_SM_0034_20260309_20260310100000.xml"}));
  // The log is stored in code page 1250, so it is converted before the Polish text is matched.
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(install.path() / "bledy.txt"));
  for (const char* id : {"0012", "0034"}) {
    EXPECT_TRUE(std::regex_search(
        log, std::regex(std::string("Eksport danych za dzien: 2026\\.03\\.09 ID_PS: ") + id +
                        " Rodzaj: SPRZEDAZ\\. Błąd: Błąd zapisu pliku \"[^\"]*KVX_SPRZ_" + id +
                        "_[0-9a-f]{16}\\.tmp\": File too large\r\n")))
        << log;
  }
}

}  // namespace
}  // namespace kvx
