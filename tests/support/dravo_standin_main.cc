// kvx_dravo_standin: the Dravo service stand-in as a process, for the demo.
//   kvx_dravo_standin [--port-file FILE] [--task KIND] [--days-ago D] [--days N]
// Answers every report with result 0 and one scheduled export task of the kind (default
// "SPRZEDAZ") from D days before today (default 1) over N days (default 1). Prints the port on
// stdout (and writes it to FILE), logs each call on stderr and serves until killed.
#include <iostream>
#include <string>

#include "common/clock.h"
#include "common/date_time.h"
#include "support/dravo_server.h"
#include "support/standin_process.h"

int main(int argc, char** argv) {
  kvx::test::BlockStopSignals();

  std::string port_file;
  std::string kind = "SPRZEDAZ";
  long days = 1;
  int days_ago = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (arg == "--task" && i + 1 < argc) {
      kind = argv[++i];
    } else if (arg == "--days-ago" && i + 1 < argc) {
      days_ago = std::stoi(argv[++i]);
    } else if (arg == "--days" && i + 1 < argc) {
      days = std::stol(argv[++i]);
    } else {
      std::cerr << "usage: kvx_dravo_standin [--port-file FILE] [--task KIND] [--days-ago D] "
                   "[--days N]\n";
      return 2;
    }
  }

  kvx::test::DravoServer server;
  server.OnCall([kind, days, days_ago](const kvx::test::DravoCall& call) {
    kvx::SystemClock clock;
    const kvx::LocalTime first = kvx::AddDays(kvx::DateOf(clock.Now()), -days_ago);
    const std::string first_day = kvx::FormatDateTime("yyyy-mm-ddT00:00:00", first);
    const std::string key = R"("KVX_ID_PS" WARTOSC_STR=")";
    const auto at = call.xml_apk.find(key);
    const auto start = at == std::string::npos ? at : at + key.size();
    const std::string id_ps =
        at == std::string::npos ? "?"
                                : call.xml_apk.substr(start, call.xml_apk.find('"', start) - start);
    std::cerr << "Dravo: report from " << call.login << " for ID_PS " << id_ps
              << "; answered with task " << kind << " from " << first_day.substr(0, 10) << " for "
              << days << " day(s)" << std::endl;
    kvx::test::DravoAnswer answer;
    answer.xml_str = kvx::test::XmlStrMessage({kvx::test::ExportTask(kind, first_day, days)});
    return answer;
  });
  kvx::test::AnnouncePortAndWaitForStop(server.port(), port_file);
  return 0;
}
