#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace kvx {

/// A server's SSH host key as the server sent it (the SSH wire form, which starts with the key's
/// type name).
struct SshHostKey {
  std::string blob;

  /// The key's type name from the blob ("ssh-ed25519", "ecdsa-sha2-nistp256", ...); empty when the
  /// blob is malformed.
  std::string TypeName() const;
  /// The known_hosts line for the server named so ("[host]:port" or "host"), without line end.
  std::string KnownHostsLine(const std::string& known_hosts_name) const;
};

/// Adds the line to the known_hosts file (OpenSSH's format), creating the file when missing.
/// Throws std::runtime_error with a Polish message when the file cannot be written.
void AppendKnownHost(const std::filesystem::path& file, const std::string& line);

/// The refusal of a server whose key differs from the one in the file.
std::string ChangedHostKeyMessage(const std::string& server, const std::filesystem::path& file);
/// The refusal of a server whose key the file does not hold yet (outside the connection test).
std::string UnknownHostKeyMessage(const std::string& server, const std::filesystem::path& file);

}  // namespace kvx
