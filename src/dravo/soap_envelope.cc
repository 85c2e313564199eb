/*
 * Builds the SOAP request for Wywolaj and reads its response with pugixml. The request is written
 * as raw UTF-8, with each argument typed as xsd:string. Reading first bounds the body's size and
 * markup counts, then parses the body in place. It walks Envelope, Body and the first element
 * inside Body, matching local names whatever their prefix. A Fault becomes a SoapFault; otherwise
 * the first three element children give the result code and two strings. SOAP-encoded href
 * references are followed through FindById and Dereference, with a hop limit.
 */
#include "dravo/soap_envelope.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>
#include <sstream>

#include "dravo/blanks.h"

namespace kvx {
namespace {

constexpr const char* kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNamespace = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// A parsed document costs far more than its text per element and attribute: these bound it.
// A response of the service holds a few dozen elements; its messages travel as escaped text.
constexpr std::size_t kMaxMarkupOpenings = 100000;   // '<': elements, comments, CDATA, ...
constexpr std::size_t kMaxAttributeSigns = 1000000;  // '=': at most one per attribute
// href chains longer than this are taken for a loop.
constexpr int kMaxReferenceHops = 16;

// Marked noreturn so callers can end a value-returning function with it, as Dereference does.
[[noreturn]] void NotSoap(const std::string& why) {
  throw std::runtime_error("Odpowiedź usługi DRAVO nie jest poprawną odpowiedzią SOAP: " + why);
}

// The namespace prefix is dropped and the namespace itself is never checked: "soap:Body" and
// "Body" both give "Body".
std::string_view LocalName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view LocalName(const pugi::xml_attribute& attribute) {
  const std::string_view name = attribute.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Skips any node that is not an element, so text before the first element does not matter.
pugi::xml_node FirstElement(const pugi::xml_node& parent) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return child;
  }
  return {};
}

pugi::xml_node ChildNamed(const pugi::xml_node& parent, std::string_view local_name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && LocalName(child) == local_name) return child;
  }
  return {};
}

pugi::xml_attribute AttributeNamed(const pugi::xml_node& node, std::string_view local_name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (LocalName(a) == local_name) return a;
  }
  return {};
}

// The element of the tree below root that carries id, searched without recursion.
pugi::xml_node FindById(const pugi::xml_node& root, std::string_view id) {
  // A pre-order walk that climbs back through parents instead of recursing, so deep nesting cannot
  // exhaust the stack; arriving back at root ends the search.
  pugi::xml_node node = root.first_child();
  while (node && node != root) {
    if (node.type() == pugi::node_element) {
      // Only an attribute named exactly "id", with no prefix, is matched, and the first match in
      // document order wins.
      const pugi::xml_attribute a = node.attribute("id");
      if (a && id == a.value()) return node;
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    if (node && node != root) node = node.next_sibling();
  }
  return {};
}

// The element that holds an accessor's value: itself, or the one its href names.
pugi::xml_node Dereference(pugi::xml_node accessor, const pugi::xml_node& envelope) {
  // Trace: a chain of 15 hrefs resolves on the 16th pass, where the target has no href; a 16th
  // href ends the loop and is refused as a loop.
  for (int hop = 0; hop < kMaxReferenceHops; ++hop) {
    const pugi::xml_attribute href = accessor.attribute("href");
    if (!href) return accessor;
    const std::string_view target = href.value();
    // Only same-document references of the form "#id" are allowed; "#" alone or an external URI is
    // refused.
    if (target.size() < 2 || target.front() != '#') NotSoap("odwołanie spoza komunikatu");
    accessor = FindById(envelope, target.substr(1));
    if (!accessor) NotSoap("brak elementu, do którego odwołuje się href");
  }
  NotSoap("zapętlone odwołania href");
}

// The text of a value element: its character data and CDATA sections, joined; nil is empty.
std::string ValueText(const pugi::xml_node& value) {
  const pugi::xml_attribute nil = AttributeNamed(value, "nil");
  // Only "true" and "1" mean nil, and the nil attribute is found under any prefix.
  if (nil && (std::string_view(nil.value()) == "true" || std::string_view(nil.value()) == "1")) {
    return {};
  }
  std::string text;
  // Direct character data only: text inside child elements is ignored.
  for (pugi::xml_node child = value.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

std::int32_t ResultCode(const std::string& text) {
  std::string_view digits = TrimBlanks(text);
  // Example: " +42 " gives 42 and "-7" gives -7, while "42x", "" and values outside the int32
  // range are refused.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    // The offending text is cut to 50 characters in the message.
    NotSoap("niepoprawny kod wyniku \"" + text.substr(0, 50) + "\"");
  }
  return value;
}

void CheckSize(std::string_view body) {
  if (body.size() > kMaxSoapResponseBytes) {
    throw std::runtime_error("Odpowiedź usługi DRAVO przekracza " +
                             std::to_string(kMaxSoapResponseBytes) + " bajtów.");
  }
  // Counted on the raw text before parsing, so a body full of tiny elements is refused before
  // pugixml allocates a node for each of them.
  const auto openings = static_cast<std::size_t>(std::count(body.begin(), body.end(), '<'));
  const auto signs = static_cast<std::size_t>(std::count(body.begin(), body.end(), '='));
  if (openings > kMaxMarkupOpenings || signs > kMaxAttributeSigns) {
    NotSoap("zbyt wiele elementów lub atrybutów");
  }
}

}  // namespace

std::string WywolajRequestEnvelope(const std::string& login, const std::string& haslo,
                                   const std::string& xml_apk) {
  pugi::xml_document document;
  // The declaration is written explicitly, and format_no_declaration keeps pugixml from adding its
  // default one as well.
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node envelope = document.append_child("SOAP-ENV:Envelope");
  envelope.append_attribute("xmlns:SOAP-ENV") = kEnvelopeNamespace;
  envelope.append_attribute("xmlns:xsd") = kSchemaNamespace;
  envelope.append_attribute("xmlns:xsi") = kInstanceNamespace;
  envelope.append_attribute("xmlns:SOAP-ENC") = kEncodingNamespace;
  pugi::xml_node body = envelope.append_child("SOAP-ENV:Body");
  body.append_attribute("SOAP-ENV:encodingStyle") = kEncodingNamespace;
  pugi::xml_node call = body.append_child("NS1:Wywolaj");
  // The namespace is declared on the call element only; the accessors below carry no prefix.
  call.append_attribute("xmlns:NS1") = kDravoNamespace;
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"login", login},
                                    {"haslo", haslo},
                                    {"xml_apk", xml_apk}}) {
    pugi::xml_node accessor = call.append_child(name);
    accessor.append_attribute("xsi:type") = "xsd:string";
    // pugixml escapes markup characters such as < and & when saving, so argument text stays a
    // string value.
    accessor.text() = value.c_str();
  }
  std::ostringstream out;
  // Raw output: no indentation may enter a string value.
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

WywolajAnswer ReadWywolajResponse(std::string body) {
  // Size and markup counts are checked on the whole body first, because parsing is the costly
  // step.
  CheckSize(body);
  pugi::xml_document document;
  // Parsed where it lies: an answer of tens of megabytes is not copied once more.
  const pugi::xml_parse_result parsed = document.load_buffer_inplace(
      body.data(), body.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    throw std::runtime_error(std::string("Odpowiedź usługi DRAVO nie jest dokumentem XML: ") +
                             parsed.description() + " (pozycja " + std::to_string(parsed.offset) +
                             ").");
  }
  const pugi::xml_node envelope = FirstElement(document);
  if (!envelope || LocalName(envelope) != "Envelope") NotSoap("brak elementu Envelope");
  const pugi::xml_node soap_body = ChildNamed(envelope, "Body");
  if (!soap_body) NotSoap("brak elementu Body");
  // The first element of Body is taken whatever its name, so any response element name is
  // accepted.
  const pugi::xml_node answer = FirstElement(soap_body);
  if (!answer) NotSoap("pusty element Body");

  if (LocalName(answer) == "Fault") {
    pugi::xml_node text = ChildNamed(answer, "faultstring");
    // faultstring is preferred, and faultcode serves when it is missing.
    if (!text) text = ChildNamed(answer, "faultcode");
    const std::string fault = text ? ValueText(Dereference(text, envelope)) : std::string();
    throw SoapFault(fault.empty() ? "Usługa DRAVO zgłosiła błąd SOAP bez opisu." : fault);
  }

  const pugi::xml_node value_element = Dereference(answer, envelope);
  std::string values[3];
  int count = 0;
  // Only the first three element children are read; missing ones stay empty, so an answer with
  // only a code yields an empty message and text.
  for (pugi::xml_node accessor = FirstElement(value_element); accessor && count < 3;
       accessor = accessor.next_sibling()) {
    if (accessor.type() != pugi::node_element) continue;
    values[count++] = ValueText(Dereference(accessor, envelope));
  }
  if (count == 0) NotSoap("brak kodu wyniku");
  // values[0] is the result code; values[1] and values[2] become the answer message and the
  // service's text, in that order.
  return WywolajAnswer{ResultCode(values[0]), std::move(values[1]), std::move(values[2])};
}

}  // namespace kvx
