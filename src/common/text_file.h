#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kvx {

/// Writes a UTF-8 text as Windows-1250 bytes in one write. With append set and the file present the
/// text goes to its end; otherwise the file is created or emptied first. Failures throw
/// std::runtime_error naming the file.
void WriteTextFile(const std::string& text, const std::filesystem::path& file, bool append);
/// Writes the bytes as they are, in one write, appending or replacing as WriteTextFile; one per
/// platform (text_file_posix.cc, text_file_win32.cc). On POSIX a new file is private to the
/// program's user (0600) and a symbolic link or anything but a plain file under the name fails.
void WriteFileBytes(const std::string& bytes, const std::filesystem::path& file, bool append);
/// Joins the lines, each followed by CR LF, and writes them with WriteTextFile.
void WriteStringsFile(const std::vector<std::string>& lines, const std::filesystem::path& file,
                      bool append);

}  // namespace kvx
