#pragma once
#include <filesystem>
#include <string>

namespace kvx {

/// The four-number file version ("3.0.0.0") of an executable: its version resource on Windows, the
/// program's version mark elsewhere. False with an empty text for a file without one or a missing
/// file.
bool GetFileVersionString(const std::filesystem::path& file, std::string& version);
/// True for Windows 5.1 (XP) and later.
bool IsWindowsXPOrLater();
bool IsVersionXPOrLater(unsigned major, unsigned minor);

}  // namespace kvx
