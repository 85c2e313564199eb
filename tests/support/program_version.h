#pragma once
#include <filesystem>
#include <string>

namespace kvx::test {

/// Sets the four-number version in an executable's bytes where GetFileVersionString reads it: the
/// version mark (the new text must keep the old one's length) and the fixed part of a Windows
/// version resource. Throws when the bytes carry neither.
void SetProgramVersion(std::string& bytes, const std::string& version);

/// The file version in a Windows executable's version resource, read from its bytes on any
/// platform; empty without one.
std::string VersionResourceOf(const std::filesystem::path& exe);

}  // namespace kvx::test
