#include "export/ssh_host_key.h"

#include <fstream>
#include <stdexcept>

#include "common/utf8_path.h"

namespace kvx {
namespace {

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

}  // namespace

std::string SshHostKey::TypeName() const {
  if (blob.size() < 4) return "";
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(blob[i]);
  if (length == 0 || length > 64 || blob.size() < 4 + length) return "";
  return blob.substr(4, length);
}

std::string SshHostKey::KnownHostsLine(const std::string& known_hosts_name) const {
  return known_hosts_name + " " + TypeName() + " " + Base64(blob);
}

void AppendKnownHost(const std::filesystem::path& file, const std::string& line) {
  // A hand-edited file may end without a line end; the new line must not join its last one.
  bool needs_line_end = false;
  if (std::ifstream in{file, std::ios::binary}; in && in.seekg(-1, std::ios::end))
    needs_line_end = in.get() != '\n';
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (needs_line_end) out << '\n';
  out << line << '\n';
  out.flush();
  if (!out)
    throw std::runtime_error("Nie można zapisać klucza serwera SSH w pliku " + Utf8FromPath(file));
}

std::string ChangedHostKeyMessage(const std::string& server, const std::filesystem::path& file) {
  return "Klucz serwera SSH " + server + " jest inny niż zapisany w pliku " + Utf8FromPath(file) +
         ". Połączenie odrzucone: serwer mógł zostać podstawiony. Jeżeli klucz zmieniono celowo, "
         "usuń wiersz tego serwera z pliku i wykonaj test połączenia w oknie punktu.";
}

std::string UnknownHostKeyMessage(const std::string& server, const std::filesystem::path& file) {
  return "Nieznany klucz serwera SSH " + server + ": brak go w pliku " + Utf8FromPath(file) +
         ". Wykonaj test połączenia FTP w oknie punktu, aby zapisać klucz.";
}

}  // namespace kvx
