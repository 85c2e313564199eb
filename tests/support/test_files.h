#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvx::test {

/// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

/// The names of the entries of a directory, sorted; empty when it does not exist.
std::vector<std::string> FilesIn(const std::filesystem::path& dir);

/// A port of 127.0.0.1 on which nothing listens: bound once by the OS, then released.
std::uint16_t ClosedPort();

}  // namespace kvx::test
