#pragma once
#include <filesystem>
#include <string>

namespace kvx {

/// Raw access to Dane/known_hosts, one implementation per platform (known_hosts_io_posix.cc,
/// known_hosts_io_win32.cc). The file decides which SSH servers are trusted, so it is private to
/// the program's user when created (0600 on POSIX), and a symbolic link (a reparse point on
/// Windows) or anything but a plain file in its place is refused, never followed. Failures throw
/// std::runtime_error with a Polish message naming the file.

/// The file's bytes; empty when it does not exist.
std::string ReadKnownHostsBytes(const std::filesystem::path& file);
/// Adds the bytes at the end, creating the file when missing.
void AppendKnownHostsBytes(const std::filesystem::path& file, const std::string& bytes);
/// Writes the bytes into a new file; fails when the name exists, whatever it is.
void CreateKnownHostsBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace kvx
