#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kvx {

/// A server's SSH host key as the server sent it (the SSH wire form, which starts with the key's
/// type name).
struct SshHostKey {
  std::string blob;

  /// The key from the base64 text of a known_hosts line; an empty blob when it is not base64.
  static SshHostKey FromBase64(const std::string& text);

  /// The key's type name from the blob ("ssh-ed25519", "ecdsa-sha2-nistp256", ...); empty when the
  /// blob is malformed.
  std::string TypeName() const;
  /// "SHA256:" and the unpadded base64 of the blob's SHA-256, as OpenSSH shows a key.
  std::string Fingerprint() const;
  /// The known_hosts line for the server named so ("[host]:port" or "host"), without line end.
  std::string KnownHostsLine(const std::string& known_hosts_name) const;
};

/// A key known_hosts does not accept, as the connection test puts it to the user.
struct SshHostKeyOffer {
  /// "host:port", as the messages name the server.
  std::string server;
  /// The server's name in known_hosts ("[host]:port" or "host").
  std::string known_hosts_name;
  SshHostKey offered;
  /// The key the file holds for the server when the offered one differs from it.
  std::optional<SshHostKey> stored;
};

/// Adds the line to the known_hosts file (OpenSSH's format), creating the file when missing.
/// Throws std::runtime_error with a Polish message when the file cannot be written.
void AppendKnownHost(const std::filesystem::path& file, const std::string& line);
/// Writes the offered key, which the user accepted, into known_hosts: a new server's key is
/// added; a changed key replaces the stored key's lines for that server. Throws as AppendKnownHost.
void StoreAcceptedHostKey(const std::filesystem::path& file, const SshHostKeyOffer& offer);

/// The question the connection test asks before storing the key: the key's type and fingerprint,
/// and for a changed key the stored one's too.
std::string HostKeyQuestion(const SshHostKeyOffer& offer);
/// The test's result when the user declined the key.
std::string DeclinedHostKeyMessage(const std::string& server);
/// The refusal of a server whose key differs from the one in the file.
std::string ChangedHostKeyMessage(const std::string& server, const std::filesystem::path& file);
/// The refusal of a server whose key the file does not hold yet (outside the connection test).
std::string UnknownHostKeyMessage(const std::string& server, const std::filesystem::path& file);

}  // namespace kvx
