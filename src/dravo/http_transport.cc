/*
 * Implements HttpTransport's single SOAP POST on one reusable libcurl easy handle. Post resets the
 * handle, sets the limits, headers and callbacks, and gives them a shared Reception. ReceiveBody
 * collects the body up to the size limit, ReceiveHeader keeps the status reason, and WatchProgress
 * aborts a call that moves no byte for the stall period. After curl_easy_perform, the flags set by
 * the callbacks are checked before curl's own result, so each failure gets its own message.
 */
#include "dravo/http_transport.h"

#include <curl/curl.h>

#include <chrono>
#include <stdexcept>

namespace kvx {
namespace {

struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// What the callbacks of one call collect and watch.
struct Reception {
  CURL* curl = nullptr;
  std::size_t limit = 0;
  bool too_large = false;
  HttpResponse response;
  std::chrono::steady_clock::duration stall{};
  curl_off_t moved = -1;  // bytes sent and received at the last progress
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  bool stalled = false;
};

// curl calls this at least once a second, also while nothing moves.
int WatchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& reception = *static_cast<Reception*>(user);
  const auto now = std::chrono::steady_clock::now();
  // moved starts at -1, so the first call always counts as progress and starts the stall clock.
  if (received + sent != reception.moved) {
    reception.moved = received + sent;
    reception.last_progress = now;
    return 0;
  }
  // Example: with a 180 s stall, if the byte total last changed at t=0, the first check at t>=180
  // s sets stalled and returns 1, and curl aborts the transfer.
  reception.stalled = now - reception.last_progress >= reception.stall;
  return reception.stalled ? 1 : 0;
}

std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& reception = *static_cast<Reception*>(user);
  const std::size_t bytes = size * count;
  std::string& body = reception.response.body;
  // The check comes before appending, so the body never exceeds the limit; returning 0, fewer
  // bytes than offered, makes curl fail the transfer.
  if (body.size() + bytes > reception.limit) {
    reception.too_large = true;
    return 0;  // curl ends the transfer
  }
  // A body of announced length is held once, not in a buffer grown by doubling.
  curl_off_t announced = -1;
  // Asked only on the first chunk; an unknown length (-1) or one above the limit reserves nothing.
  if (body.empty() &&
      curl_easy_getinfo(reception.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
          CURLE_OK &&
      announced > 0 && static_cast<std::size_t>(announced) <= reception.limit) {
    body.reserve(static_cast<std::size_t>(announced));
  }
  body.append(data, bytes);
  return bytes;
}

// Keeps the reason phrase of the last status line (an interim "100 Continue" is replaced).
std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& reception = *static_cast<Reception*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    const auto code = line.find(' ');
    // Example: "HTTP/1.1 500 Internal Server Error\r\n" has spaces at 8 and 12, giving "Internal
    // Server Error"; "HTTP/2 200\r\n" has no second space and gives an empty reason.
    const auto phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    std::string_view reason = phrase == std::string_view::npos ? "" : line.substr(phrase + 1);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
      reason.remove_suffix(1);
    }
    reception.response.reason = std::string(reason);
  }
  // Each header line must be reported as fully consumed, or curl ends the transfer.
  return size * count;
}

template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) {
    throw std::runtime_error("Nie można przygotować połączenia z usługą DRAVO.");
  }
}

}  // namespace

struct HttpTransport::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

HttpTransport::HttpTransport(HttpLimits limits)
    : limits_(limits), handle_(std::make_unique<Handle>()) {
  // Global initialisation runs once per process, on the first construction; if it failed, every
  // later construction throws as well.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  handle_->curl = initialised ? curl_easy_init() : nullptr;
  if (handle_->curl == nullptr) {
    throw std::runtime_error("Nie można przygotować połączenia z usługą DRAVO.");
  }
}

HttpTransport::~HttpTransport() = default;

HttpResponse HttpTransport::Post(const std::string& url, const std::string& soap_action,
                                 const std::string& envelope) {
  CURL* curl = handle_->curl;
  // Reset clears the previous call's options, whose error buffer and Reception pointed into that
  // call's stack frame, while libcurl keeps its connection and DNS caches.
  curl_easy_reset(curl);
  Reception reception;
  reception.curl = curl;
  reception.limit = limits_.max_response_bytes;
  reception.stall = limits_.stall;
  char error[CURL_ERROR_SIZE] = {};

  CurlList headers;
  for (const std::string& header :
       {std::string("Content-Type: text/xml; charset=utf-8"), "SOAPAction: \"" + soap_action + "\"",
        // Large requests would otherwise wait for a "100 Continue" that many servers never send.
        std::string("Expect:")}) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    // curl_slist_append returns the same head for a non-empty list, so ownership is released
    // before reset to avoid freeing the list just grown; if append fails, headers still owns and
    // frees the old list.
    headers.release();
    headers.reset(grown);
  }

  Set(curl, CURLOPT_ERRORBUFFER, error);
  Set(curl, CURLOPT_URL, url.c_str());
  Set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(curl, CURLOPT_NOSIGNAL, 1L);
  Set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  Set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Both timeouts are set in whole seconds.
  Set(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
  // CURLOPT_TIMEOUT caps the whole call, including the connect phase.
  Set(curl, CURLOPT_TIMEOUT, static_cast<long>(limits_.total.count()));
  // No byte for the stall period in either direction ends the call, however long it has run.
  Set(curl, CURLOPT_NOPROGRESS, 0L);
  Set(curl, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
  Set(curl, CURLOPT_XFERINFODATA, &reception);
  Set(curl, CURLOPT_POST, 1L);
  // curl reads the envelope in place during perform rather than copying it, so the envelope must
  // stay alive until perform returns, as it does here as a parameter.
  Set(curl, CURLOPT_POSTFIELDS, envelope.data());
  Set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
  Set(curl, CURLOPT_HTTPHEADER, headers.get());
  Set(curl, CURLOPT_WRITEFUNCTION, &ReceiveBody);
  Set(curl, CURLOPT_WRITEDATA, &reception);
  Set(curl, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
  Set(curl, CURLOPT_HEADERDATA, &reception);

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  // These flags are checked before code: curl reports an oversized body only as a write error and
  // a stall only as an abort by callback, so the flags give the real cause.
  if (reception.too_large) {
    throw std::runtime_error("Odpowiedź usługi DRAVO przekracza " +
                             std::to_string(limits_.max_response_bytes) + " bajtów.");
  }
  if (reception.stalled) {
    throw std::runtime_error("Przekroczono czas oczekiwania na usługę DRAVO (" + url + "): brak " +
                             "odpowiedzi przez " + std::to_string(limits_.stall.count()) + " s.");
  }
  if (code != CURLE_OK) {
    const std::string detail = error[0] != '\0' ? error : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      // CURLE_OPERATION_TIMEDOUT covers both the connect and the total timeout, and only elapsed
      // time tells them apart; for example, a connect failure after 30 s falls through to the
      // generic message with curl's detail.
      if (std::chrono::steady_clock::now() - started >= limits_.total) {
        throw std::runtime_error("Przekroczono czas oczekiwania na usługę DRAVO (" + url +
                                 "): odpowiedź nie nadeszła w całości w ciągu " +
                                 std::to_string(limits_.total.count()) + " s.");
      }
      throw std::runtime_error("Przekroczono czas oczekiwania na usługę DRAVO (" + url +
                               "): " + detail);
    }
    throw std::runtime_error("Błąd połączenia z usługą DRAVO (" + url + "): " + detail);
  }
  // The status is read only after a complete transfer, and any status, including 500, is returned
  // for the caller to judge.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reception.response.status);
  return std::move(reception.response);
}

}  // namespace kvx
