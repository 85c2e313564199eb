#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kvx {

/// A path from the program's UTF-8 text. Every path built from a std::string goes through here:
/// on Windows std::filesystem::path(std::string) reads the ANSI code page, not UTF-8.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

/// The path as UTF-8 text, for messages, logs and C libraries that take UTF-8 (SQLite).
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kvx
