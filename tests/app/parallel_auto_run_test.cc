#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "common/code_page.h"
#include "config/config_store.h"
#include "support/demo_installation.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

using test::TdsReply;
using test::TdsRequest;

const std::vector<std::string> kPoints = {"0012", "0034", "0056", "0078", "0090", "0011"};
// These cannot make their purchases; their errors name them, so a console line tagged with
// another location's ID_PS shows.
const std::set<std::string> kFailing = {"0034", "0056"};

// What one run of the real program left: the console, the files delivered (by name without the
// moment of making, with their bytes), the files left undelivered, the entries of bledy.txt and
// how many export calls the ERP saw at once at most.
struct Outcome {
  std::vector<std::string> console;
  std::map<std::string, std::string> delivered;
  std::multiset<std::string> undelivered;
  std::vector<std::string> log;
  int most_calls_at_once = 0;
};

std::string WithoutMoment(const std::string& name) {
  static const std::regex made("_\\d{14}\\.xml$");
  return std::regex_replace(name, made, "");
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// Six points of sale of one ERP database on the SQL Server stand-in, delivering to a real FTP
// server; two of them fail at their purchases every day. Each run is a fresh installation of the
// real program, started by a scheduler on the 10th of March 2026.
class ParallelAutoRunTest : public ::testing::Test {
 protected:
  ParallelAutoRunTest() {
    auto in_flight = std::make_shared<std::atomic<int>>(0);
    auto most = most_at_once_;
    // Each sales export is held a moment, so that calls made at once meet in the stand-in.
    server_.AddDatabase("ERP1")
        .OnProcedure("IE_KVX_SPRZEDAZ",
                     [in_flight, most](const TdsRequest& call) {
                       const int now = ++*in_flight;
                       for (int seen = *most; now > seen && !most->compare_exchange_weak(seen, now);) {
                       }
                       std::this_thread::sleep_for(std::chrono::milliseconds(150));
                       --*in_flight;
                       TdsReply reply;
                       reply.results.push_back(
                           test::ForXmlResult(test::SimulatedExportDocument(call, 3)));
                       return reply;
                     })
        .OnProcedure("IE_KVX_ZAKUPY", [](const TdsRequest& call) {
          const std::string id_ps = std::get<std::string>(call.params[3].value);
          TdsReply reply;
          if (kFailing.count(id_ps) > 0) {
            reply.errors.push_back(
                {50000, 1, 16, "IE_KVX_ZAKUPY^brak magazynu dla " + id_ps + "^7", ""});
          } else {
            reply.results.push_back(test::ForXmlResult(test::SimulatedExportDocument(call, 3)));
          }
          return reply;
        });
    std::vector<test::SimulatedPointOfSale> points;
    for (const std::string& id : kPoints) points.push_back({id, "PB" + id, "Sklep " + id, "Łódź"});
    erp_.emplace(server_, test::SimulatedErpOptions{.database = "ERP1",
                                                    .points_of_sale = points,
                                                    .ftp_host = ftp_.host(),
                                                    .ftp_user = ftp_.user(),
                                                    .ftp_password = ftp_.password(),
                                                    .products = 3});
  }

  Outcome Run(int parallel_locations) {
    test::ScopedTempDir install;
    const auto exe = test::InstallProgramCopy(install.path());
    test::ConfigureFirstLocation(install.path(), server_.DataSource(), "ERP1", kPoints[0],
                                 dravo_.Url());
    ConfigStore(install.path() / "Dane" / "dane.sqlite")
        .SetAppParameter(kParallelLocationsParameter, std::to_string(parallel_locations));
    for (const auto& entry : std::filesystem::directory_iterator(ftp_.home())) {
      std::filesystem::remove_all(entry.path());
    }
    *most_at_once_ = 0;

    const auto run = test::RunProcess(
        "/usr/bin/faketime",
        {"-f", "@2026-03-10 10:00:00", exe.string(), "/AUTO2", "/SPRZEDAZ", "/ZAKUP", "/CENY_P"},
        {{"LC_ALL", "C.UTF-8"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;

    Outcome outcome;
    outcome.console = Split(run.out);
    for (const auto& entry : std::filesystem::directory_iterator(ftp_.home())) {
      outcome.delivered[WithoutMoment(entry.path().filename().string())] =
          test::ReadFileBytes(entry.path());
    }
    for (const std::string& name : test::FilesIn(install.path() / "_PLIKI_EKSPORTU")) {
      outcome.undelivered.insert(WithoutMoment(name));
    }
    outcome.log = Split(Cp1250ToUtf8(test::ReadFileBytes(install.path() / "bledy.txt")));
    outcome.most_calls_at_once = *most_at_once_;
    return outcome;
  }

  test::TdsServer server_;
  test::FtpServer ftp_;
  test::DravoServer dravo_;
  std::optional<test::SimulatedErp> erp_;
  std::shared_ptr<std::atomic<int>> most_at_once_ = std::make_shared<std::atomic<int>>(0);
};

// Four locations at once make the same files with the same contents, leave the same files
// undelivered and write the same log entries, each whole, as one location at a time; the failing
// locations cost the others nothing; the console tags each location's lines with its ID_PS.
TEST_F(ParallelAutoRunTest, FourAtOnceMakeWhatOneAtATimeMakes) {
  const Outcome one = Run(1);
  const Outcome four = Run(4);

  EXPECT_EQ(one.most_calls_at_once, 1);
  EXPECT_GT(four.most_calls_at_once, 1) << "the locations were not exported at once";

  std::set<std::string> expected;
  for (const std::string& id : kPoints) {
    expected.insert("KVX_CE_" + id + "_20260310");
    if (kFailing.count(id) > 0) continue;
    for (const char* day : {"20260308", "20260309"}) {
      for (const char* kind : {"KVX_SPRZ", "KVX_ZAK"}) expected.insert(std::string(kind) + "_" + id + "_" + day);
    }
  }
  std::set<std::string> delivered;
  for (const auto& [name, bytes] : one.delivered) delivered.insert(name);
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(four.delivered, one.delivered);
  EXPECT_EQ(one.undelivered,
            (std::multiset<std::string>{"KVX_SPRZ_0034_20260308", "KVX_SPRZ_0034_20260309",
                                        "KVX_SPRZ_0056_20260308", "KVX_SPRZ_0056_20260309"}));
  EXPECT_EQ(four.undelivered, one.undelivered);

  // Every entry is one whole line of its own; the same entries arise, in whatever order.
  const std::regex entry(
      "2026\\.03\\.10( \\d\\d:\\d\\d:\\d\\d)? Eksport danych za dzien: 2026\\.03\\.0[89] "
      "ID_PS: (\\d{4}) Rodzaj: ZAKUP\\. Błąd: IE_KVX_ZAKUPY\\^brak magazynu dla (\\d{4})\\^7");
  const auto entries = [&](const std::vector<std::string>& log) {
    std::multiset<std::string> found;
    for (const std::string& line : log) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, entry)) << line;
      if (m.empty()) continue;
      EXPECT_EQ(m[2], m[3]) << line;
      found.insert(std::regex_replace(line, std::regex("^2026\\.03\\.10( \\d\\d:\\d\\d:\\d\\d)? "), ""));
    }
    return found;
  };
  EXPECT_EQ(one.log.size(), 4u);
  EXPECT_EQ(entries(four.log), entries(one.log));

  // One at a time the console is as it always was; four at once, a location's line carries its
  // ID_PS, and the lines of the run itself stay where they were.
  EXPECT_EQ(one.console.front(), "Raport do Dravo.");
  EXPECT_EQ(one.console.back(), "Zakończono z błędami. Nieudane eksporty dni: 4. Szczegóły: bledy.txt.");
  const std::regex tagged("\\[(\\d{4})\\] brak magazynu dla (\\d{4})\\^7");
  std::vector<std::string> untagged;
  for (const std::string& line : four.console) {
    std::smatch m;
    if (!std::regex_match(line, m, tagged)) {
      untagged.push_back(line);
      continue;
    }
    EXPECT_EQ(m[1], m[2]) << line;
    untagged.push_back(line.substr(m[1].length() + 3));
  }
  // Within a day the failing locations may report in either order.
  const auto by_day = [](std::vector<std::string> lines) {
    for (auto start = lines.begin(); start != lines.end();) {
      const auto end = std::find_if(start + 1, lines.end(), [](const std::string& line) {
        return line.rfind("brak magazynu", 0) != 0;
      });
      std::sort(start, end);
      start = end;
    }
    return lines;
  };
  EXPECT_EQ(by_day(untagged), by_day(one.console));
  EXPECT_NE(four.console, untagged) << "no line was tagged";
}

}  // namespace
}  // namespace kvx
