#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace kvx::test {

/// Every file below dir (paths relative to it, "/"-separated) with its bytes, the update's own
/// directories excluded: what an installation holds.
std::map<std::string, std::string> InstallationSnapshot(const std::filesystem::path& dir);

/// Writes the files into dir (made when missing).
void WriteFiles(const std::filesystem::path& dir, const std::map<std::string, std::string>& files);

}  // namespace kvx::test
