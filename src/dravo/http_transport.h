#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "dravo/soap_envelope.h"

namespace kvx {

/// How long a call may wait. A scheduled run must never hang on a silent service: the connection
/// must be made in time, a call that moves no byte for the stall period is abandoned, and no call
/// lasts longer than its deadline, however its bytes trickle in. The deadline lets the largest
/// answer (64 MiB) arrive over a 1 Mbit/s line, about 9 minutes, with room to spare; a service
/// that sends a byte now and then can no longer hold a location for hours.
struct HttpLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{180};
  std::size_t max_response_bytes = kMaxSoapResponseBytes;
  std::chrono::seconds total{15 * 60};
};

struct HttpResponse {
  long status = 0;
  std::string reason;  ///< the status line's reason phrase, e.g. "Internal Server Error"
  std::string body;
};

/// The SOAP runtime's transport: one HTTP(S) POST per call, certificates verified, no redirects
/// followed, only http and https addresses.
class HttpTransport {
 public:
  explicit HttpTransport(HttpLimits limits = {});
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  /// POSTs a UTF-8 SOAP envelope ("text/xml; charset=utf-8") with the SOAPAction header. Returns
  /// whatever status the server answered with; throws std::runtime_error with the transport's
  /// message when no answer came (refused, unreachable, stalled, cut off, too large).
  HttpResponse Post(const std::string& url, const std::string& soap_action,
                    const std::string& envelope);

 private:
  struct Handle;
  HttpLimits limits_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace kvx
