/*
 * Tests the SOAP client returned by GetIDravoService, run against a local test server that records
 * each HTTP request and the Wywolaj arguments it decoded. Answers, including multi-reference ones
 * and slow ones, come back as WywolajAnswer. Every failure ends in an exception: a SOAP fault as
 * SoapFault carrying its text exactly, and any transport or format failure as another
 * std::exception whose message names the cause. Unusable addresses are refused with their own
 * message.
 */
#include "dravo/dravo_service.h"

#include <gtest/gtest.h>

#include "support/dravo_server.h"
#include "support/test_files.h"

namespace kvx {
namespace {

using test::DravoAnswer;
using test::DravoCall;

// The request exactly as the service receives it; text that XML must escape and Polish letters
// arrive unchanged, and so does the answer.
TEST(DravoService, CallReachesTheServiceAsASoapRequestAndReadsItsAnswer) {
  test::DravoServer server;
  // The request holds characters that XML must escape, a CDATA terminator and raw UTF-8, so any
  // escaping or re-encoding that does not round-trip changes xml_apk below.
  const std::string request = R"(<?xml version="1.0" encoding="windows-1250"?><XML_APK A="&<>'"/>)"
                              "\tŁódź ]]> \xc5\x9b";
  server.OnCall([](const DravoCall&) {
    DravoAnswer answer;
    answer.result = 0;
    answer.xml_str = "<XML_STR WERSJA_XML=\"1.0\"/>\r\n";
    answer.komunikat = "Przyjęto raport & dziękujemy";
    return answer;
  });
  const WywolajAnswer answer =
      GetIDravoService(server.Url())->Wywolaj("TervoKVXExporter", "pWmR4hQd", request);

  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ(answer.xml_str, "<XML_STR WERSJA_XML=\"1.0\"/>\r\n");
  EXPECT_EQ(answer.komunikat, "Przyjęto raport & dziękujemy");
  EXPECT_EQ(server.Problems(), std::vector<std::string>{});
  ASSERT_EQ(server.Calls().size(), 1u);
  EXPECT_EQ(server.Calls()[0].login, "TervoKVXExporter");
  EXPECT_EQ(server.Calls()[0].haslo, "pWmR4hQd");
  EXPECT_EQ(server.Calls()[0].xml_apk, request);
  const test::DravoHttpRequest http = server.Requests().at(0);
  EXPECT_EQ(http.method, "POST");
  EXPECT_EQ(http.headers.at("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(http.headers.at("soapaction"), "\"urn:DravoServiceIntf-IDravoService#Wywolaj\"");
  // The envelope is UTF-8 even though the request inside it declares windows-1250, because the
  // request travels as a string value.
  EXPECT_EQ(http.body.rfind(R"(<?xml version="1.0" encoding="UTF-8"?>)", 0), 0u);
}

TEST(DravoService, MultiReferenceAnswerAndSlowButWorkingService) {
  test::DravoServer server;
  server.OnCall([](const DravoCall&) {
    DravoAnswer answer;
    answer.result = 3;
    answer.komunikat = "odmowa";
    answer.multi_reference = true;
    // 1.5 s of delay still counts as a working service and must not trip any limit.
    answer.delay = std::chrono::milliseconds(1500);
    return answer;
  });
  const WywolajAnswer answer = GetIDravoService(server.Url())->Wywolaj("l", "h", "x");
  EXPECT_EQ(answer.result, 3);
  EXPECT_EQ(answer.komunikat, "odmowa");
}

struct FailureCase {
  const char* name;
  DravoAnswer answer;
  std::string message_part;
  bool fault = false;
};

// Whatever goes wrong, the call ends with an error that says what: never a hang, never an answer.
TEST(DravoService, FailuresOfTheServiceAndItsTransportAreErrors) {
  DravoAnswer fault, http, closed, not_xml, not_soap, large, silent;
  fault.fault = "Nieznana instalacja";
  http.http_error = 503;
  closed.close_connection = true;
  not_xml.raw_body = "Internal error";
  not_soap.raw_body = "<html><body>Witaj</body></html>";
  large.raw_body = std::string(2 * 1024 * 1024, ' ');
  silent.delay = std::chrono::seconds(8);
  // With a byte each second no single gap is long, so only the 4 s limit on the whole answer,
  // named in its message, ends the call.
  DravoAnswer trickling;  // a byte a second: never stalled, never done
  trickling.trickle = std::chrono::milliseconds(1000);
  const FailureCase cases[] = {
      {"Fault", fault, "Nieznana instalacja", true},
      {"HttpError", http, "odpowiedziała błędem HTTP 503 (Service Unavailable)."},
      {"ClosedConnection", closed, "Błąd połączenia z usługą DRAVO (http://127.0.0.1:"},
      {"NotXml", not_xml, "Odpowiedź usługi DRAVO nie jest dokumentem XML"},
      {"NotSoap", not_soap, "nie jest poprawną odpowiedzią SOAP"},
      {"TooLarge", large, "Odpowiedź usługi DRAVO przekracza 1048576 bajtów."},
      {"Silent", silent, "Przekroczono czas oczekiwania na usługę DRAVO"},
      {"Trickling", trickling, "odpowiedź nie nadeszła w całości w ciągu 4 s."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::DravoServer server;
    server.OnCall([&c](const DravoCall&) { return c.answer; });
    // A short stall limit, size cap and deadline stand for the production ones.
    HttpTransport transport(HttpLimits{std::chrono::seconds(5), std::chrono::seconds(2), 1024 * 1024,
                                       std::chrono::seconds(4)});
    try {
      GetIDravoService(server.Url(), &transport)->Wywolaj("l", "h", "x");
      ADD_FAILURE() << "no error";
    } catch (const SoapFault& e) {
      EXPECT_TRUE(c.fault);
      // A fault's message is its text alone, so it is compared whole; other errors need only
      // contain their part.
      EXPECT_EQ(std::string(e.what()), c.message_part);
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.fault);
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(DravoService, AddressesThatReachNoService) {
  // A port with no listener gives a refused connection, and the message quotes the address that
  // was tried.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/soap";
  const std::pair<std::string, std::string> cases[] = {
      {refused, "Błąd połączenia z usługą DRAVO (" + refused + "): "},
      {"WYLACZ", "niepoprawny adres usługi \"WYLACZ\""},
      {"   ", "niepoprawny adres usługi \"   \""},
      {"file:///etc/passwd", "niepoprawny adres usługi"},
      {"ftp://127.0.0.1/x", "niepoprawny adres usługi"},
  };
  for (const auto& [address, message] : cases) {
    SCOPED_TRACE(address);
    try {
      GetIDravoService(address)->Wywolaj("l", "h", "x");
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kvx
