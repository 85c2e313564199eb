// kvx_dravo_standin: the Dravo service stand-in as a process, for the demo.
//   kvx_dravo_standin [--port-file FILE] [--task KIND] [--days-ago D] [--days N]
//                     [--update-package PACKAGE --update-list LIST]
// Answers every report with result 0 and one scheduled export task of the kind (default
// "SPRZEDAZ") from D days before today (default 1) over N days (default 1). With an update
// package (made by kvx-pakiet build, whose output is LIST), a report from another version than the
// package's is also asked to update, and the update call gets the package and its file list.
// Prints the port on stdout (and writes it to FILE), logs each call on stderr and serves until
// killed.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/clock.h"
#include "common/date_time.h"
#include "support/dravo_server.h"
#include "support/standin_process.h"

namespace {

struct UpdateOffer {
  std::string version;
  std::string package;
  std::vector<kvx::test::XmlStrParam> files;
};

// The package and the list kvx-pakiet printed for it: "WERSJA v" and "PLIK name check-value".
UpdateOffer ReadOffer(const std::string& package_file, const std::string& list_file) {
  UpdateOffer offer;
  if (package_file.empty()) return offer;
  std::ifstream package(package_file, std::ios::binary);
  std::ostringstream bytes;
  bytes << package.rdbuf();
  offer.package = bytes.str();
  std::ifstream list(list_file);
  std::string word, name, check;
  while (list >> word) {
    if (word == "WERSJA") {
      list >> offer.version;
    } else if (word == "PLIK" && list >> name >> check) {
      offer.files.push_back({.nazwa = "PLIK", .wartosc_str = name, .wartosc_str_2 = check});
    } else {
      std::getline(list, name);
    }
  }
  return offer;
}

}  // namespace

int main(int argc, char** argv) {
  kvx::test::BlockStopSignals();

  std::string port_file;
  std::string kind = "SPRZEDAZ";
  long days = 1;
  int days_ago = 1;
  std::string package_file;
  std::string list_file;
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
    } else if (arg == "--update-package" && i + 1 < argc) {
      package_file = argv[++i];
    } else if (arg == "--update-list" && i + 1 < argc) {
      list_file = argv[++i];
    } else {
      std::cerr << "usage: kvx_dravo_standin [--port-file FILE] [--task KIND] [--days-ago D] "
                   "[--days N] [--update-package PACKAGE --update-list LIST]\n";
      return 2;
    }
  }
  const UpdateOffer offer = ReadOffer(package_file, list_file);

  kvx::test::DravoServer server;
  server.OnCall([kind, days, days_ago, offer](const kvx::test::DravoCall& call) {
    kvx::SystemClock clock;
    const kvx::LocalTime first = kvx::AddDays(kvx::DateOf(clock.Now()), -days_ago);
    const std::string first_day = kvx::FormatDateTime("yyyy-mm-ddT00:00:00", first);
    const std::string id_ps = kvx::test::RequestParameter(call.xml_apk, "KVX_ID_PS").value_or("?");
    const std::string running = kvx::test::RequestParameter(call.xml_apk, "WERSJA_EXE").value_or("?");
    kvx::test::DravoAnswer answer;
    if (kvx::test::RequestTask(call.xml_apk) == "AKTUALIZACJA") {
      std::cerr << "Dravo: update call from " << call.login << " " << running << " for ID_PS "
                << id_ps << "; answered with the package of " << offer.version << " ("
                << offer.package.size() << " bytes, " << offer.files.size() << " file(s))"
                << std::endl;
      answer.xml_str = kvx::test::XmlStrMessage(offer.files, offer.package);
      return answer;
    }
    std::vector<kvx::test::XmlStrParam> params = {kvx::test::ExportTask(kind, first_day, days)};
    const bool update = !offer.version.empty() && running != offer.version;
    if (update) {
      params.push_back({"WERSJA", offer.version});
      params.push_back({"CZY_AKTUALIZOWAC", std::nullopt, 1});
    }
    std::cerr << "Dravo: report from " << call.login << " " << running << " for ID_PS " << id_ps
              << "; answered with task " << kind << " from " << first_day.substr(0, 10) << " for "
              << days << " day(s)" << (update ? " and an update to " + offer.version : "")
              << std::endl;
    answer.xml_str = kvx::test::XmlStrMessage(params);
    return answer;
  });
  kvx::test::AnnouncePortAndWaitForStop(server.port(), port_file);
  return 0;
}
