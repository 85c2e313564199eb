/*
 * Helpers the FTP client uses around libcurl: checks that keep control characters out of commands,
 * the percent-encoded URL path and the quoted SFTP form of remote names, parsing of a PWD reply,
 * and queries of the linked libcurl's protocols, version and certificate bundle. The functions
 * stand alone; only EnsureCurlInitialised keeps state, in a function-local static set on its first
 * call.
 */
#include "export/ftp_curl.h"

#include <algorithm>
#include <stdexcept>

#include "common/utf8_path.h"

namespace kvx {

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void RequireCommandSafe(const std::string& text) {
  if (HasControlCharacter(text))
    throw std::runtime_error("Niedozwolony znak sterujący w nazwie na serwerze FTP: \"" + text +
                             "\"");
}

std::string UrlPath(const std::string& remote) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "/";
  for (std::size_t i = 0; i < remote.size(); ++i) {
    const auto c = static_cast<unsigned char>(remote[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || (c == '/' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

void EnsureCurlInitialised() {
  // The static is initialised once, and thread-safely, so curl_global_init runs only on the first
  // call; a failed result is kept and thrown again on every later call.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
}

std::string SftpQuoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string DirectoryFromPwdReply(const std::string& reply) {
  const auto open = reply.find('"');
  const auto close = reply.rfind('"');
  // With no quote, open is npos; with a single quote, close equals open. Both fail.
  if (open == std::string::npos || close <= open)
    throw std::runtime_error("Nie można ustalić katalogu logowania na serwerze SFTP");
  std::string directory = reply.substr(open + 1, close - open - 1);
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  return directory;
}

void RequireProtocol(const std::string& scheme) {
  for (const char* const* protocol = curl_version_info(CURLVERSION_NOW)->protocols; *protocol;
       ++protocol)
    if (scheme == *protocol) return;
  throw std::runtime_error("Ta wersja programu nie obsługuje protokołu " + scheme +
                           " (brak go w bibliotece libcurl)");
}

bool ActiveTlsDataIsProtected() {
  // version_num packs major, minor and patch one byte each, so 0x080000 is 8.0.0.
  return curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000;
}

std::string CertificateFile(const FtpTrust& trust) {
  if (!trust.ca_file.empty()) return Utf8FromPath(trust.ca_file);
  const char* bundle = curl_version_info(CURLVERSION_NOW)->cainfo;
  // A null cainfo, meaning libcurl was built without a bundle path, becomes an empty string.
  return bundle != nullptr ? bundle : "";
}

}  // namespace kvx
