// Delivers small export files one at a time through the program's own delivery (connect, login,
// CWD, upload under the temporary name, rename, quit), as an export run does after each file, and
// prints each file's wall time in seconds, one line per file. The pause between files is left out
// of the times. With KVX_BENCH_CA_FILE set, FTPS certificates are verified against that file
// instead of the system's trust store.
//   kvx_ftp_delivery_bench HOST USER PASSWORD DIRECTORY COUNT WORK_DIR [PAUSE_MS [active]]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "common/clock.h"
#include "export/ftp_delivery.h"

int main(int argc, char** argv) {
  if (argc < 7 || argc > 9) {
    std::cerr << "usage: kvx_ftp_delivery_bench HOST USER PASSWORD DIRECTORY COUNT WORK_DIR "
                 "[PAUSE_MS [active]]\n";
    return 2;
  }
  const kvx::FtpSettings settings{argv[1], argv[2], argv[3], argv[4],
                                  !(argc == 9 && std::string(argv[8]) == "active")};
  const int count = std::stoi(argv[5]);
  const std::filesystem::path work = argv[6];
  const std::chrono::milliseconds pause(argc >= 8 ? std::stoi(argv[7]) : 0);
  std::string content = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r\n<KVX>";
  while (content.size() < 2000) content += "<W ID=\"0012\" ILOSC=\"1.000\" WARTOSC=\"10.00\"/>";
  content += "</KVX>";

  const char* ca_file = std::getenv("KVX_BENCH_CA_FILE");
  kvx::FtpClient client(kvx::FtpWaits{},
                        kvx::FtpTrust{.ca_file = ca_file ? std::filesystem::path(ca_file)
                                                         : std::filesystem::path()});
  kvx::SystemClock clock;
  for (int i = 0; i < count; ++i) {
    const std::string name = "KVX_SM_0012_" + std::to_string(i) + ".xml";
    std::ofstream(work / name, std::ios::binary) << content;
    const auto start = std::chrono::steady_clock::now();
    const kvx::DeliveryResult result = kvx::DeliverFiles(client, {name}, work, settings, clock);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (result.delivery_error) {
      for (const auto& line : result.error_lines) std::cerr << line << "\n";
      return 1;
    }
    std::cout << elapsed.count() << std::endl;
    std::this_thread::sleep_for(pause);
  }
  return 0;
}
