/*
 * Tests ReadWywolajResponse, which turns a SOAP response body into the result code, xml_str and
 * komunikat of a Wywolaj call. The accepted cases vary prefixes, typing attributes, whitespace,
 * escaping and multi-reference layout, and each must give the same three values. The refused cases
 * must each raise an error: SoapFault with the fault's text for a SOAP fault, and otherwise a
 * std::exception whose message starts with the expected text, so every case shows which check
 * rejected it.
 */
#include "dravo/soap_envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace kvx {
namespace {

struct ResponseCase {
  const char* name;
  std::string body;
  WywolajAnswer expected;
};

// A shared envelope opening with the usual SOAP, schema and instance namespaces; the cases append
// their Body and the closing tag.
const std::string kEnv =
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)";

// The forms SOAP-encoding servers write: any prefixes, types or whitespace, entities and character
// references, CDATA, nil, and multi-reference values in any order.
TEST(SoapEnvelope, ReadsTheAnswerWhateverFormTheServerWrites) {
  // A worked reading: the result " -3 " is trimmed to -3, while xml_str keeps its spaces and has
  // its CRLF turned into LF. An empty or nil komunikat, or one left out, gives "". Inside CDATA,
  // &amp; stays literal. href="#a" takes the value of the element whose id is a, in whatever order
  // the values come.
  const ResponseCase cases[] = {
      {"PrefixesAndTypes",
       kEnv +
           R"(<SOAP-ENV:Body><NS1:WywolajResponse xmlns:NS1="urn:DravoServiceIntf-IDravoService">)"
           R"(<return xsi:type="xsd:int">0</return><xml_str xsi:type="xsd:string">&lt;XML_STR/&gt;</xml_str>)"
           R"(<komunikat xsi:type="xsd:string">Zażółć &amp; &#x141;&#243;d&#378;</komunikat>)"
           R"(</NS1:WywolajResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       {0, "<XML_STR/>", "Zażółć & Łódź"}},
      {"OtherPrefixesWhitespaceAndDeclaration",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- answer -->\n"
       R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Header/>)"
       "\n  <s:Body>\n    <m:WywolajResponse xmlns:m=\"urn:x\">\n      <Result> -3 </Result>\n"
       "      <xml_str>  a\r\n b </xml_str>\n      <komunikat/>\n    </m:WywolajResponse>\n"
       "  </s:Body>\n</s:Envelope>\n",
       {-3, "  a\n b ", ""}},
      {"CdataAndNil",
       kEnv +
           R"(<SOAP-ENV:Body><r><return>7</return><xml_str><![CDATA[<XML_STR A="&amp;"/>]]></xml_str>)"
           R"(<komunikat xsi:nil="true"/></r></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       {7, R"(<XML_STR A="&amp;"/>)", ""}},
      {"MultiReference",
       kEnv +
           R"(<SOAP-ENV:Body><r><return href="#a"/><xml_str href="#b"/><komunikat href="#c"/></r>)"
           R"(<v id="c">ok</v><v id="b">&lt;X/&gt;</v><v id="a">0</v></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       {0, "<X/>", "ok"}},
      {"OutParametersLeftOut",
       kEnv + R"(<SOAP-ENV:Body><r><return>1</return></r></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       {1, "", ""}},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const WywolajAnswer answer = ReadWywolajResponse(c.body);
      EXPECT_EQ(answer.result, c.expected.result);
      EXPECT_EQ(answer.xml_str, c.expected.xml_str);
      EXPECT_EQ(answer.komunikat, c.expected.komunikat);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

struct RefusedCase {
  const char* name;
  std::string body;
  const char* message;  // the start of the error's message
  bool fault = false;
};

TEST(SoapEnvelope, RefusesWhatIsNoAnswer) {
  // 2147483648 is one past the int maximum, so it is refused rather than wrapped. Unparseable text
  // is "not XML", while well-formed XML without an Envelope, a Body or a result is "not SOAP". A
  // self-referencing href, an href outside the document, 200000 bare '<' characters and a body one
  // byte over kMaxSoapResponseBytes each have their own message.
  const RefusedCase cases[] = {
      {"Fault",
       kEnv +
           R"(<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>)"
           R"(<faultstring>Brak licencji &lt;KVX&gt;</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body>)"
           R"(</SOAP-ENV:Envelope>)",
       "Brak licencji <KVX>", true},
      {"FaultWithoutString",
       kEnv + R"(<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>Client</faultcode></SOAP-ENV:Fault>)"
              R"(</SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       "Client", true},
      {"Empty", "", "Odpowiedź usługi DRAVO nie jest dokumentem XML"},
      {"Html", "<html><body>Service Unavailable</body>",
       "Odpowiedź usługi DRAVO nie jest dokumentem XML"},
      {"NotAnEnvelope", "<html/>", "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP"},
      {"NoBody", kEnv + "</SOAP-ENV:Envelope>",
       "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP"},
      {"NoResultCode", kEnv + "<SOAP-ENV:Body><r/></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP: brak kodu wyniku"},
      {"ResultNotANumber",
       kEnv + "<SOAP-ENV:Body><r><return>zero</return></r></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP: niepoprawny kod wyniku"},
      {"ResultTooLarge",
       kEnv +
           "<SOAP-ENV:Body><r><return>2147483648</return></r></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP: niepoprawny kod wyniku"},
      {"ReferenceLoop",
       kEnv + R"(<SOAP-ENV:Body><r><return href="#a"/></r><v id="a" href="#a"/></SOAP-ENV:Body>)"
              R"(</SOAP-ENV:Envelope>)",
       "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP: zapętlone"},
      {"ReferenceOutside",
       kEnv +
           R"(<SOAP-ENV:Body><r><return href="http://x/"/></r></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
       "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP: odwołanie"},
      {"TooMuchMarkup", kEnv + std::string(200000, '<'),
       "Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP: zbyt wiele"},
      {"TooLarge", std::string(kMaxSoapResponseBytes + 1, ' '),
       "Odpowiedź usługi DRAVO przekracza"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadWywolajResponse(c.body);
      ADD_FAILURE() << "read as an answer";
    } catch (const SoapFault& e) {
      EXPECT_TRUE(c.fault);
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.fault);
      // rfind with position 0 only matches at the start, so the message must begin with the
      // expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace kvx
