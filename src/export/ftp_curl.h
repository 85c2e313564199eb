#pragma once
// What the FTP client asks of libcurl beyond its calls: owned handles, the URL and SFTP forms of
// remote names, and what the linked libcurl offers.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "export/ftp_client.h"

namespace kvx {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

/// True when text holds a control character, which would end or split an FTP command.
bool HasControlCharacter(const std::string& text);

/// Refuses a remote name with a control character, which would end an FTP command early.
void RequireCommandSafe(const std::string& text);

/// The URL path for a remote name sent unchanged to the server (the client runs without CWDs): a
/// leading "/" becomes "%2F" so that the name stays absolute, and everything outside the unreserved
/// characters is percent-encoded.
std::string UrlPath(const std::string& remote);

/// libcurl's global set-up, once per process.
void EnsureCurlInitialised();

/// The quoted form of a path in an SFTP command, where a space would end the path.
std::string SftpQuoted(const std::string& path);

/// The directory in libcurl's "257 "<path>" is current directory." line, without a final "/".
std::string DirectoryFromPwdReply(const std::string& reply);

/// Refuses a scheme this libcurl was built without (no TLS, no libssh2) in Polish: libcurl would
/// refuse the request in English and less clearly.
void RequireProtocol(const std::string& scheme);

/// From 7.87 until 8.0.0 libcurl leaves an actively opened data connection without TLS although
/// the server was told it would be protected: the file would travel in clear text.
bool ActiveTlsDataIsProtected();

/// The certificate file TLS sessions verify servers against: the given one, else the system's
/// bundle this libcurl was built with; empty where the TLS library has a store of its own
/// (Schannel: the Windows store).
std::string CertificateFile(const FtpTrust& trust);

}  // namespace kvx
