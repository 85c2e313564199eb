#pragma once
#include <filesystem>

namespace kvx {

/// The full path of the running executable.
std::filesystem::path RunningExecutable();

/// Everything the program keeps "beside the executable". Tests point it at a temporary directory.
struct AppPaths {
  std::filesystem::path exe_dir;

  /// The directory of the running executable.
  static AppPaths FromExecutable();

  std::filesystem::path DataFile() const { return exe_dir / "Dane" / "dane.sqlite"; }
  /// The SFTP servers' keys, learned by the location editor's connection test.
  std::filesystem::path KnownHostsFile() const { return exe_dir / "Dane" / "known_hosts"; }
  std::filesystem::path ErrorLog() const { return exe_dir / "bledy.txt"; }
  std::filesystem::path InstallerLog() const { return exe_dir / "bledy_ins.txt"; }
  std::filesystem::path DravoLog() const { return exe_dir / "bledy_Dravo.txt"; }
  std::filesystem::path DefaultExportDir() const { return exe_dir / "_PLIKI_EKSPORTU"; }
  std::filesystem::path ErrorDir() const { return exe_dir / "ERROR"; }
};

}  // namespace kvx
