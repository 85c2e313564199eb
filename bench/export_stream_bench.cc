// Streams one export procedure's FOR XML document into an export file exactly as the export run
// does (own connection, pieces converted to Windows-1250, temporary name, final name), then prints
// the size, the time and the peak resident memory of this process.
//   kvx_export_bench SERVER DATABASE OUTPUT_DIR
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "erp/erp_connection.h"
#include "export/export_file.h"
#include "export/export_procedure.h"

namespace {

std::string PeakResidentMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kvx_export_bench SERVER DATABASE OUTPUT_DIR\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const kvx::LocalTime day = kvx::MakeLocalTime(2026, 3, 9);
  kvx::ExportFileWriter writer(argv[3], "KVX_SPRZ_0012.tmp");
  kvx::RunExportProcedure(
      kvx::ErpOdbcConnectionString(argv[1], argv[2]), "IE_KVX_SPRZEDAZ",
      {kvx::OdbcParam::DateTime(day), kvx::OdbcParam::Text("FS;PA"), kvx::OdbcParam::Text("MAG1"),
       kvx::OdbcParam::Text("0012"), kvx::OdbcParam::Text("Sklep"), kvx::OdbcParam::Text("Łódź")},
      [&](std::u16string_view piece) { writer.Append(piece); });
  const std::string name = kvx::MakeExportFileName("KVX_SPRZ", "0012", day, day);
  writer.Commit(name);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::cout << "file " << std::filesystem::file_size(std::filesystem::path(argv[3]) / name)
            << " bytes, " << elapsed.count() << " s, peak RSS" << PeakResidentMemory() << "\n";
  return 0;
}
