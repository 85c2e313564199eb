#include "support/tds_scenario.h"

#include <memory>

#include "support/erp_simulation.h"
#include "support/tds_server.h"

namespace kvx::test {

void InstallDemoScenario(TdsServer& server, const ScenarioOptions& options) {
  SimulatedErp(server, {.database = "DEMO",
                        .protocol_version = 0,
                        .points_of_sale = {{"0012", "PB000012", "Delikatesy Pod Jarzębiną",
                                            "Łódź, ul. Ogrodowa 19", "FS;PA", "MAG1"},
                                           {"0034", "PB000034", "Sklep Pod Wieżą",
                                            "Kraków, Rynek Główny 1", "PA", "MAG2;MAG3"}},
                        .ftp_host = options.ftp_host,
                        .ftp_user = options.ftp_user,
                        .ftp_password = options.ftp_password,
                        .ftp_directory = "in",
                        .products = 7});
}

namespace {

// Product lines of the sales document, repeated until the wanted size; characters beyond ASCII
// on every line, so that the conversion is measured too.
TdsResultSet BenchDocument(long megabytes) {
  const long wanted = megabytes * 1024 * 1024;
  auto written = std::make_shared<long>(-1);
  return ForXmlResult([wanted, written](std::string& piece) {
    if (*written < 0) {
      piece += "<KVX_SPRZEDAZ ID_PS=\"0012\" NAZWA_PS=\"Sklep\" LOKALIZACJA=\"Łódź\" "
               "DATA=\"2026-03-09T00:00:00\" WERSJA_XML=\"2.0\">";
      *written = static_cast<long>(piece.size());
      return true;
    }
    if (*written >= wanted) {
      piece += "</KVX_SPRZEDAZ>";
      return false;
    }
    for (int i = 0; i < 256 && *written < wanted; ++i) {
      const std::string line =
          "<POZ ID_TOWARU=\"" + std::to_string(*written % 100000) +
          "\" SYMBOL=\"CHL-ZYT\" NAZWA_TOWARU=\"Chleb żytni 500 g\" KOD_KRESKOWY=\"5901234123457\""
          " SYMBOL_JED=\"szt\" ILOSC=\"12.0000\" CZ_WARTOSC_N=\"38.6100\" CZ_WARTOSC_B=\"41.6988\""
          " CS_WARTOSC_N=\"47.67\" CS_WARTOSC_B=\"51.48\"/>";
      piece += line;
      *written += static_cast<long>(line.size());
    }
    return true;
  });
}

}  // namespace

void InstallBenchScenario(TdsServer& server, const ScenarioOptions& options) {
  const long megabytes = options.bench_megabytes;
  auto reply = [megabytes](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back(BenchDocument(megabytes));
    return reply;
  };
  server.AddDatabase("BENCH")
      .OnProcedure("IE_KVX_SPRZEDAZ", reply)
      .OnStatementContaining("IE_KVX_SPRZEDAZ", reply);
}

}  // namespace kvx::test
