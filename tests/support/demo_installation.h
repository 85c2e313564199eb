#pragma once
#include <filesystem>
#include <string>

namespace kvx::test {

/// The configuration an end-to-end run starts from, written into the installation's Dane/: one
/// location naming the ERP database (the import of /AUTO adds its other points of sale) and the
/// Dravo address of the stand-in.
void ConfigureFirstLocation(const std::filesystem::path& install_dir,
                            const std::string& data_source, const std::string& database,
                            const std::string& id_ps, const std::string& dravo_url);

}  // namespace kvx::test
