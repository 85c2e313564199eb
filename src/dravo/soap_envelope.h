#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvx {

/// The namespace under which the service publishes IDravoService.
inline constexpr const char* kDravoNamespace = "urn:DravoServiceIntf-IDravoService";
/// The SOAP action of Wywolaj: the namespace, "#" and the operation's name.
inline constexpr const char* kWywolajAction = "urn:DravoServiceIntf-IDravoService#Wywolaj";

/// The most bytes of a response the reader takes: more is refused before any parsing.
inline constexpr std::size_t kMaxSoapResponseBytes = 64u * 1024 * 1024;

/// What Wywolaj returns: its result code and its two out parameters.
struct WywolajAnswer {
  std::int32_t result = 0;
  std::string xml_str;
  std::string komunikat;
};

/// A SOAP Fault of the service; what() is the fault string.
class SoapFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The request envelope of Wywolaj: SOAP 1.1, RPC style with SOAP encoding, the accessors login,
/// haslo and xml_apk in this order, each typed xsd:string. UTF-8, with its XML declaration.
std::string WywolajRequestEnvelope(const std::string& login, const std::string& haslo,
                                   const std::string& xml_apk);

/// Reads a response envelope, whatever prefixes, xsi:type attributes, whitespace or multi-reference
/// accessors (href/id) a SOAP-encoding server writes. The first element of the Body is the answer:
/// its first three accessors, in order, are the result code, xml_str and komunikat. Throws
/// SoapFault for a Fault, and std::runtime_error (Polish message) for a body that is not XML, not a
/// SOAP envelope, without a result code, larger than kMaxSoapResponseBytes or with more markup than
/// a response of the service ever holds, so that memory stays bounded for any body. The body is
/// taken over and parsed in place.
WywolajAnswer ReadWywolajResponse(std::string body);

}  // namespace kvx
