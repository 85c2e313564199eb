/*
 * Puts the Dravo SOAP service behind IDravoService. GetIDravoService picks and checks the address,
 * then builds a proxy that posts each Wywolaj call over an HttpTransport. The proxy turns the
 * response into a WywolajAnswer, a SoapFault or an HTTP error.
 */
#include "dravo/dravo_service.h"

#include <cctype>
#include <stdexcept>

#include "dravo/blanks.h"

namespace kvx {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Surrounding blanks of a typed address mean nothing; anything but an http(s) address is refused
// before a name is looked up.
std::string EndpointUrl(const std::string& address) {
  const std::string url(TrimBlanks(address));
  // An address of blanks only trims to empty and is refused here, unlike an empty address, which
  // GetIDravoService replaces with the local endpoint.
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
    throw std::runtime_error("Błąd połączenia z usługą DRAVO: niepoprawny adres usługi \"" +
                             address + "\".");
  }
  return url;
}

class DravoServiceProxy : public IDravoService {
 public:
  // owned_ is declared before transport_, so it already exists when transport_ is bound to
  // *owned_; reordering the fields would bind the reference through a null pointer.
  DravoServiceProxy(std::string url, HttpTransport* transport)
      : url_(std::move(url)),
        owned_(transport == nullptr ? std::make_unique<HttpTransport>() : nullptr),
        transport_(transport == nullptr ? *owned_ : *transport) {}

  WywolajAnswer Wywolaj(const std::string& login, const std::string& haslo,
                        const std::string& xml_apk) override {
    HttpResponse response =
        transport_.Post(url_, kWywolajAction, WywolajRequestEnvelope(login, haslo, xml_apk));
    if (response.status >= 200 && response.status < 300) {
      return ReadWywolajResponse(std::move(response.body));
    }
    // A fault travels with an error status; anything else there is the HTTP error itself.
    try {
      ReadWywolajResponse(std::move(response.body));
    } catch (const SoapFault&) {
      throw;
    } catch (const std::exception&) {
    }
    std::string message =
        "Usługa DRAVO (" + url_ + ") odpowiedziała błędem HTTP " + std::to_string(response.status);
    // The reason phrase is cut to 100 characters to keep the message bounded.
    if (!response.reason.empty()) message += " (" + response.reason.substr(0, 100) + ")";
    throw std::runtime_error(message + ".");
  }

 private:
  std::string url_;
  std::unique_ptr<HttpTransport> owned_;
  HttpTransport& transport_;
};

}  // namespace

std::unique_ptr<IDravoService> GetIDravoService(const std::string& address,
                                                HttpTransport* transport) {
  return std::make_unique<DravoServiceProxy>(
      EndpointUrl(address.empty() ? std::string(kDravoLocalEndpoint) : address), transport);
}

}  // namespace kvx
