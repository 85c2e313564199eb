/*
 * Installs scenarios on the test server. The demo scenario builds an ERP simulation on database
 * DEMO, with shops, FTP settings from the options and products set to 7. The bench scenario serves
 * a generated sales document of a chosen size from database BENCH, whether the client calls the
 * procedure or sends a statement containing its name. The document is produced lazily by a
 * callback that appends pieces until enough UTF-8 bytes have been counted.
 */
#include "support/tds_scenario.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/erp_simulation.h"
#include "support/tds_protocol.h"
#include "support/tds_server.h"

namespace kvx::test {

namespace {

// A count of zero or less gives two fixed shops; otherwise shops are numbered 0001 upward, with
// ids, names and addresses built from the number.
std::vector<SimulatedPointOfSale> DemoPointsOfSale(int count) {
  if (count <= 0) {
    return {{"0012", "PB000012", "Delikatesy Pod Jarzębiną", "Łódź, ul. Ogrodowa 19", "FS;PA",
             "MAG1"},
            {"0034", "PB000034", "Sklep Pod Wieżą", "Kraków, Rynek Główny 1", "PA", "MAG2;MAG3"}};
  }
  std::vector<SimulatedPointOfSale> points;
  for (int i = 1; i <= count; ++i) {
    char id[16];
    // %04d zero-pads, so shop 7 gets id "0007" and code "PB000007".
    std::snprintf(id, sizeof id, "%04d", i);
    points.push_back({id, std::string("PB00") + id, std::string("Sklep nr ") + id,
                      std::string("Łódź, ul. Piotrkowska ") + std::to_string(i), "FS;PA", "MAG1"});
  }
  return points;
}

}  // namespace

void InstallDemoScenario(TdsServer& server, const ScenarioOptions& options) {
  SimulatedErp(server, {.database = "DEMO",
                        .protocol_version = 0,
                        .points_of_sale = DemoPointsOfSale(options.points_of_sale),
                        .ftp_host = options.ftp_host,
                        .ftp_user = options.ftp_user,
                        .ftp_password = options.ftp_password,
                        .ftp_directory = "in",
                        .products = 7});
}

namespace {

// Product lines of the sales document, characters beyond ASCII on every line so that the
// conversion is measured too. The document is encoded once and its block of lines repeated until
// the wanted size (counted in UTF-8 bytes), so that serving it costs the stand-in little more than
// copying: the benchmark measures the client.
TdsResultSet BenchDocument(long megabytes) {
  struct Document {
    std::u16string head, block, tail;
    long head_bytes = 0;
    long block_bytes = 0;
    long wanted = 0;
    long written = -1;
  };
  // Shared state lets the callback, which outlives this call, move from head through the blocks to
  // the tail.
  auto doc = std::make_shared<Document>();
  const std::string head =
      "<KVX_SPRZEDAZ ID_PS=\"0012\" NAZWA_PS=\"Sklep\" LOKALIZACJA=\"Łódź\" "
      "DATA=\"2026-03-09T00:00:00\" WERSJA_XML=\"2.0\">";
  std::string block;
  for (int i = 0; i < 256; ++i) {
    block += "<POZ ID_TOWARU=\"" + std::to_string(i * 389 % 100000) +
             "\" SYMBOL=\"CHL-ZYT\" NAZWA_TOWARU=\"Chleb żytni 500 g\""
             " KOD_KRESKOWY=\"5901234123457\" SYMBOL_JED=\"szt\" ILOSC=\"12.0000\""
             " CZ_WARTOSC_N=\"38.6100\" CZ_WARTOSC_B=\"41.6988\" CS_WARTOSC_N=\"47.67\""
             " CS_WARTOSC_B=\"51.48\"/>";
  }
  doc->head = tds::Utf8ToUtf16(head);
  doc->block = tds::Utf8ToUtf16(block);
  doc->tail = tds::Utf8ToUtf16("</KVX_SPRZEDAZ>");
  doc->head_bytes = static_cast<long>(head.size());
  doc->block_bytes = static_cast<long>(block.size());
  // Counted in bytes, so 2 MB means 2097152.
  doc->wanted = megabytes * 1024 * 1024;
  // Each call appends one piece and returns whether more follow: first the head, then blocks until
  // the counted bytes reach the wanted size, then the tail with false. The last block may
  // overshoot by up to one block.
  return ForXmlResultUtf16([doc](std::u16string& piece) {
    if (doc->written < 0) {
      piece += doc->head;
      doc->written = doc->head_bytes;
      return true;
    }
    if (doc->written >= doc->wanted) {
      piece += doc->tail;
      return false;
    }
    piece += doc->block;
    doc->written += doc->block_bytes;
    return true;
  });
}

}  // namespace

void InstallBenchScenario(TdsServer& server, const ScenarioOptions& options) {
  const long megabytes = options.bench_megabytes;
  // One reply serves both ways of calling, and each request builds a fresh document, so every
  // request starts again from the head.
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
