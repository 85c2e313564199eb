#pragma once
#include <memory>
#include <string>

#include "dravo/http_transport.h"
#include "dravo/soap_envelope.h"

namespace kvx {

/// Where a call goes when no address is given: the service on this machine.
inline constexpr const char* kDravoLocalEndpoint =
    "http://localhost/appsrv/DravoRegistry.dll/soap/IDravoService";

/// The maker's launch-register service. Each call is one SOAP exchange.
class IDravoService {
 public:
  virtual ~IDravoService() = default;
  /// Sends the request message and returns the result code with the answer message and the
  /// service's text. Throws SoapFault for a fault and std::runtime_error for an HTTP or transport
  /// failure or an answer that is not SOAP.
  virtual WywolajAnswer Wywolaj(const std::string& login, const std::string& haslo,
                                const std::string& xml_apk) = 0;
};

/// A proxy of the service at address (kDravoLocalEndpoint when empty). Without a transport the
/// proxy makes and owns its own, with the default limits; a given transport must outlive it.
std::unique_ptr<IDravoService> GetIDravoService(const std::string& address,
                                                HttpTransport* transport = nullptr);

}  // namespace kvx
