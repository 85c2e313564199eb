#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "erp/erp_connection.h"

namespace kvx::test {

/// One call of Wywolaj as the stand-in read it from a proper request.
struct DravoCall {
  std::string login;
  std::string haslo;
  std::string xml_apk;
};

/// How the stand-in answers one call. By default a SOAP answer with the result code and the two
/// texts; the other members turn it into a failure of the service or its transport.
struct DravoAnswer {
  std::int32_t result = 0;
  std::string xml_str;
  std::string komunikat;
  /// The accessors as href references to values after the answer, as some SOAP encoders write.
  bool multi_reference = false;
  /// A SOAP Fault with this fault string (HTTP 500).
  std::optional<std::string> fault;
  /// An HTTP error with this status and a plain-text body.
  int http_error = 0;
  /// Sent with status 200 in place of the envelope.
  std::optional<std::string> raw_body;
  /// The connection is closed without an answer.
  bool close_connection = false;
  /// The answer starts only after this pause.
  std::chrono::milliseconds delay{0};
  /// When set, the headers go at once and the body one byte at a time, with this pause before each.
  std::chrono::milliseconds trickle{0};
};

/// An HTTP request as received (header names in lower case).
struct DravoHttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;
};

/// A Dravo service stand-in: a real HTTP server on 127.0.0.1 at an OS-chosen port. It checks every
/// request as the service's SOAP runtime would take it (POST to the service path, content type,
/// SOAPAction, a SOAP 1.1 envelope whose Body holds Wywolaj in the service's namespace with the
/// accessors login, haslo and xml_apk in order, unqualified, each typed xsd:string). A request that
/// fails a check is answered with HTTP 400 and noted in Problems(); a proper one goes to the
/// handler. Every connection runs on its own thread; all are joined in the destructor.
class DravoServer {
 public:
  using Handler = std::function<DravoAnswer(const DravoCall&)>;

  /// Answers every call with result 0 and an XML_STR message without parameters until OnCall.
  DravoServer();
  ~DravoServer();
  DravoServer(const DravoServer&) = delete;
  DravoServer& operator=(const DravoServer&) = delete;

  std::uint16_t port() const noexcept;
  /// The service address on the stand-in: http://127.0.0.1:PORT + kDravoServicePath.
  std::string Url() const;

  /// The handler for the next calls (it runs on the connection's thread).
  void OnCall(Handler handler);

  std::vector<DravoCall> Calls() const;
  std::vector<DravoHttpRequest> Requests() const;
  std::vector<std::string> Problems() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// The path of the production service, which the stand-in serves.
inline constexpr const char* kDravoServicePath = "/Dravo-OUT/DravoService.dll/soap/IDravoService";

/// One PARAMETRY element of an answer message; attributes without a value are left out.
struct XmlStrParam {
  std::string nazwa;
  std::optional<std::string> wartosc_str;
  std::optional<std::int64_t> wartosc_int;
  std::optional<std::string> wartosc_datetime;
  std::optional<std::string> wartosc_str_2;
};

/// An answer message XML_STR with the parameters in order and, when given, a BINARY element with
/// the Base64 of the bytes. The root's attributes are left out when given as none.
std::string XmlStrMessage(const std::vector<XmlStrParam>& params,
                          std::optional<std::string> binary = std::nullopt,
                          std::optional<std::string> wersja_xml = "1.0",
                          std::optional<std::string> id_aplikacji = std::string(ApplicationId));

/// A scheduled export task of an answer: KVX_EKSPORT with the kind, the first day and the days.
XmlStrParam ExportTask(std::string kind, std::string first_day, std::optional<std::int64_t> days);

/// The root's ZADANIE of a request message (xml_apk as the stand-in received it): "RAPORT",
/// "AKTUALIZACJA"; empty when the message has no such root or attribute.
std::string RequestTask(const std::string& xml_apk);
/// The value of the request's first PARAMETRY of that NAZWA: its WARTOSC_STR, else its WARTOSC_INT
/// as written; none when there is no such parameter or it carries no value.
std::optional<std::string> RequestParameter(const std::string& xml_apk, const std::string& name);

std::string Base64(std::string_view bytes);
/// Text as XML character data or attribute value: &, <, >, " and CR as references.
std::string XmlEscape(std::string_view text);

}  // namespace kvx::test
