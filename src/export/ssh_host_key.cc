/*
 * Handles SSH host keys for the FTP connection test and for the known_hosts file in OpenSSH's
 * format. A key is kept as its raw wire-form blob, decoded from and encoded to base64, named by
 * the type string inside the blob and fingerprinted with SHA-256 through libsodium. Accepting a
 * key either appends a line for a new server or rewrites the file without the changed key's lines,
 * using a temporary copy that is then renamed over it. The remaining functions only build Polish
 * texts for the user.
 */
#include "export/ssh_host_key.h"

#include <sodium.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/utf8_path.h"
#include "export/known_hosts_io.h"

namespace kvx {
namespace {

// Padded standard base64: every 3 bytes give 4 characters, a tail of 1 byte gives 2 characters and
// two '=', and a tail of 2 bytes gives 3 characters and one '='; 4 bytes therefore encode to 8
// characters.
std::string Base64(const std::string& bytes) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 0x3f];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 0x3f];
    out += kAlphabet[(n >> 12) & 0x3f];
    out += left == 2 ? kAlphabet[(n >> 6) & 0x3f] : '=';
    out += '=';
  }
  return out;
}

std::string UnpaddedBase64(const unsigned char* bytes, std::size_t size) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  // The length libsodium reports counts a terminating NUL, which the resize after encoding drops:
  // a 32-byte digest gives 43 characters.
  std::string text(sodium_base64_ENCODED_LEN(size, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, kVariant);
  text.resize(text.find('\0'));
  return text;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// Patterns are compared as plain strings after splitting on commas, so only an exact entry
// matches; a hashed name or a wildcard never does.
bool NamesServer(const std::string& patterns, const std::string& name) {
  std::istringstream in(patterns);
  for (std::string pattern; std::getline(in, pattern, ',');)
    if (pattern == name) return true;
  return false;
}

/// Whether a known_hosts line is the plain "names type key" line that gives the server that key.
bool GivesKey(const std::string& line, const std::string& name, const SshHostKey& key) {
  const std::vector<std::string> fields = Fields(line);
  // Lines with fewer than three fields, comment lines and lines that start with a '@' marker never
  // count as giving the key.
  if (fields.size() < 3 || fields[0].front() == '#' || fields[0].front() == '@') return false;
  // The keys are compared as decoded bytes, not as base64 text.
  return NamesServer(fields[0], name) && SshHostKey::FromBase64(fields[2]).blob == key.blob;
}

}  // namespace

SshHostKey SshHostKey::FromBase64(const std::string& text) {
  // Every 4 base64 characters give at most 3 bytes, and the extra 3 cover a final partial group:
  // 68 characters get a 54-byte buffer.
  std::string blob(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(blob.data()), blob.size(), text.data(),
                        text.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  blob.resize(size);
  return {blob};
}

std::string SshHostKey::Fingerprint() const {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
  return "SHA256:" + UnpaddedBase64(digest, sizeof digest);
}

std::string SshHostKey::TypeName() const {
  if (blob.size() < 4) return "";
  std::size_t length = 0;
  // The blob begins with an SSH string, a 4-byte big-endian length followed by the type name: 00
  // 00 00 0b followed by ssh-ed25519 gives length 11 and that name.
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(blob[i]);
  // A zero length, one over 64, or one that runs past the blob's end marks the blob as malformed.
  if (length == 0 || length > 64 || blob.size() < 4 + length) return "";
  return blob.substr(4, length);
}

std::string SshHostKey::KnownHostsLine(const std::string& known_hosts_name) const {
  return known_hosts_name + " " + TypeName() + " " + Base64(blob);
}

void AppendKnownHost(const std::filesystem::path& file, const std::string& line) {
  // A hand-edited file may end without a line end; the new line must not join its last one.
  const std::string before = ReadKnownHostsBytes(file);
  // An empty or missing file needs no separator; the whole file is read only to check its last
  // byte.
  const bool needs_line_end = !before.empty() && before.back() != '\n';
  AppendKnownHostsBytes(file, (needs_line_end ? "\n" : "") + line + "\n");
}

// A changed key's lines go, so that the old key is no longer trusted; the file is replaced at once,
// so that an interruption leaves either the old file or the new one.
void StoreAcceptedHostKey(const std::filesystem::path& file, const SshHostKeyOffer& offer) {
  const std::string line = offer.offered.KnownHostsLine(offer.known_hosts_name);
  // A new server's key is only appended; nothing already in the file is removed.
  if (!offer.stored) {
    AppendKnownHost(file, line);
    return;
  }
  std::istringstream in(ReadKnownHostsBytes(file));
  std::string kept;
  for (std::string old; std::getline(in, old);)
    if (!GivesKey(old, offer.known_hosts_name, *offer.stored)) kept += old + "\n";
  std::filesystem::path replacement = file;
  replacement += ".nowy";
  // The copy is created with CREATE_NEW, which fails when the file exists, so a copy left by an
  // interrupted store is removed first; this remove throws when it cannot delete.
  std::filesystem::remove(replacement);
  CreateKnownHostsBytes(replacement, kept + line + "\n");
  std::error_code error;
  // std::filesystem::rename replaces the existing file; its error is reported under the target
  // file's name.
  std::filesystem::rename(replacement, file, error);
  if (error)
    throw std::runtime_error("Nie można zapisać pliku " + Utf8FromPath(file) + ": " +
                             error.message());
}

std::string HostKeyQuestion(const SshHostKeyOffer& offer) {
  const auto described = [](const SshHostKey& key) {
    return key.TypeName() + " " + key.Fingerprint();
  };
  // With no stored key the server is unknown; otherwise the question shows both keys so that they
  // can be compared.
  if (!offer.stored)
    return "Nieznany serwer SSH " + offer.server + ".\nTyp klucza: " + offer.offered.TypeName() +
           "\nOdcisk klucza: " + offer.offered.Fingerprint() +
           "\nCzy zapisać ten klucz jako zaufany?";
  return "Klucz serwera SSH " + offer.server +
         " jest inny niż zapisany. Serwer mógł zostać podstawiony.\nZapisany klucz: " +
         described(*offer.stored) + "\nNowy klucz: " + described(offer.offered) +
         "\nCzy zastąpić zapisany klucz nowym?";
}

std::string DeclinedHostKeyMessage(const std::string& server) {
  return "Klucz serwera SSH " + server + " nie został zaakceptowany.";
}

std::string ChangedHostKeyMessage(const std::string& server, const std::filesystem::path& file) {
  return "Klucz serwera SSH " + server + " jest inny niż zapisany w pliku " + Utf8FromPath(file) +
         ". Połączenie odrzucone: serwer mógł zostać podstawiony. Jeżeli klucz zmieniono "
         "celowo, wykonaj test połączenia FTP w oknie punktu i zaakceptuj nowy klucz.";
}

std::string UnknownHostKeyMessage(const std::string& server, const std::filesystem::path& file) {
  return "Nieznany klucz serwera SSH " + server + ": brak go w pliku " + Utf8FromPath(file) +
         ". Wykonaj test połączenia FTP w oknie punktu, aby zapisać klucz.";
}

}  // namespace kvx
