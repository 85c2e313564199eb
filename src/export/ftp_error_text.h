#pragma once
#include <curl/curl.h>

#include <string>

namespace kvx {

/// libcurl's text of a failure, preceded by a Polish sentence that says what it means for the
/// common failures of a delivery (the server is unknown, unreachable, silent, refuses the login or
/// a command, breaks the connection, or the secure session cannot be made). Other failures keep
/// libcurl's text alone.
std::string ExplainedFtpError(CURLcode code, const std::string& libcurl_text);

}  // namespace kvx
