/*
 * Runs a loopback HTTP server that takes SOAP 1.1 RPC-encoded calls of Wywolaj. It checks each
 * request's method, path, headers and envelope, records the request, the call and any problems
 * found, and answers with what the installed handler returns. An acceptor thread polls the
 * listening socket and a wake pipe, and starts one thread per connection; that thread reads one
 * request, validates it, then records it under the mutex and copies the handler, which it calls
 * outside the lock. The destructor sets the stopping flag, writes to the pipe and joins the
 * acceptor and each connection thread before closing descriptors. Helpers at the end build XML_STR
 * answer payloads and read fields from XML_APK request text.
 */
#include "support/dravo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <list>
#include <mutex>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kvx::test {
namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kSchemaNs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kServiceNs = "urn:DravoServiceIntf-IDravoService";
constexpr const char* kAction = "urn:DravoServiceIntf-IDravoService#Wywolaj";
// A Content-Length above this (64 MiB) makes ReadRequest give up on the connection without any
// reply.
constexpr std::size_t kMaxRequest = 64u * 1024 * 1024;

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips only spaces and tabs, so " text/xml " becomes "text/xml"; an empty or all-blank text
// gives an empty string.
std::string Trim(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// --- the request's envelope, read with its namespaces resolved ---

struct QName {
  std::string ns;
  std::string local;
};

// Walks from the node up through its ancestors to the nearest xmlns or xmlns:prefix declaration;
// with none found it gives an empty namespace.
std::string NamespaceOf(pugi::xml_node node, const std::string& prefix) {
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (; node; node = node.parent()) {
    if (const pugi::xml_attribute a = node.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

// Splits at the first colon, so "soap:Body" looks up the nearest xmlns:soap and keeps "Body" as
// the local name; an unprefixed name takes the default namespace in scope.
QName Resolve(pugi::xml_node scope, const std::string& name) {
  const auto colon = name.find(':');
  if (colon == std::string::npos) return {NamespaceOf(scope, ""), name};
  return {NamespaceOf(scope, name.substr(0, colon)), name.substr(colon + 1)};
}

// Matches on the resolved URI and local name, so any prefix bound to the right URI is accepted.
bool Is(pugi::xml_node node, const char* ns, const char* local) {
  const QName q = Resolve(node, node.name());
  return q.ns == ns && q.local == local;
}

// Only element children count, so whitespace text, comments and processing instructions never
// change the counts checked below.
std::vector<pugi::xml_node> Elements(pugi::xml_node parent) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) out.push_back(c);
  }
  return out;
}

// The xsi:type attribute of the accessor, resolved.
std::optional<QName> XsiType(pugi::xml_node accessor) {
  // Resolves the value in the accessor's scope, so xsi:type="xsd:string" with xsd bound to the
  // schema namespace gives {kSchemaNs, "string"}.
  for (pugi::xml_attribute a = accessor.first_attribute(); a; a = a.next_attribute()) {
    const QName name = Resolve(accessor, a.name());
    // The attribute name must carry a prefix, because Resolve would give an unprefixed attribute
    // the default namespace.
    if (std::string(a.name()).find(':') != std::string::npos && name.ns == kInstanceNs &&
        name.local == "type") {
      return Resolve(accessor, a.value());
    }
  }
  return std::nullopt;
}

// The call, or the problems that make the envelope no proper call of Wywolaj.
std::optional<DravoCall> ReadCall(const std::string& body, std::vector<std::string>& problems) {
  pugi::xml_document document;
  // parse_declaration keeps the declaration as a node so it can be checked below; the bytes are
  // read as UTF-8 whatever the declaration says.
  const auto parsed = document.load_buffer(
      body.data(), body.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  if (!parsed) {
    problems.push_back(std::string("envelope is not XML: ") + parsed.description());
    return std::nullopt;
  }
  // At most one declaration, at the very start, naming the encoding the bytes are in.
  int declarations = 0;
  for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_declaration) continue;
    ++declarations;
    // The body must begin with the exact bytes "<?xml", so leading whitespace or a byte-order mark
    // before the declaration is reported too.
    if (n != document.first_child() || body.rfind("<?xml", 0) != 0) {
      problems.push_back("XML declaration not at the start");
    }
    // The comparison ignores case; a declaration without an encoding attribute gives an empty
    // value and is reported.
    if (Lower(n.attribute("encoding").value()) != "utf-8") {
      problems.push_back(std::string("declaration names encoding ") +
                         n.attribute("encoding").value());
    }
  }
  if (declarations > 1) problems.push_back("more than one XML declaration");
  // With no root element the node is null, Is fails, and the empty child list then ends the read
  // at "no soap:Body".
  const pugi::xml_node envelope = document.document_element();
  if (!Is(envelope, kEnvelopeNs, "Envelope")) problems.push_back("root is not soap:Envelope");
  const auto parts = Elements(envelope);
  const auto body_element = std::find_if(
      parts.begin(), parts.end(), [](pugi::xml_node n) { return Is(n, kEnvelopeNs, "Body"); });
  if (body_element == parts.end()) {
    problems.push_back("no soap:Body");
    return std::nullopt;
  }
  const auto calls = Elements(*body_element);
  // Only element children are counted, so the Body must hold exactly one element, and that element
  // must resolve to Wywolaj in the service namespace.
  if (calls.size() != 1 || !Is(calls[0], kServiceNs, "Wywolaj")) {
    problems.push_back("Body does not hold exactly one Wywolaj of " + std::string(kServiceNs));
    return std::nullopt;
  }
  const pugi::xml_node call = calls[0];
  bool encoded = false;
  // encodingStyle may sit on the call or on any ancestor such as Body or Envelope, but only the
  // exact SOAP encoding URI counts.
  for (pugi::xml_node n = call; n; n = n.parent()) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const QName name = Resolve(n, a.name());
      if (name.ns == kEnvelopeNs && name.local == "encodingStyle" &&
          a.value() == std::string(kEncodingNs)) {
        encoded = true;
      }
    }
  }
  if (!encoded) problems.push_back("no SOAP encoding style");
  const auto accessors = Elements(call);
  const char* expected[] = {"login", "haslo", "xml_apk"};
  // A wrong count is reported, but up to three accessors are still checked so that every problem
  // is collected in one pass.
  if (accessors.size() != 3) problems.push_back("Wywolaj has not exactly three accessors");
  std::string values[3];
  for (std::size_t i = 0; i < std::min<std::size_t>(3, accessors.size()); ++i) {
    const pugi::xml_node a = accessors[i];
    // Names are compared literally, prefix included, so an accessor named "ns:login" is reported.
    if (std::string(a.name()) != expected[i]) {
      problems.push_back("accessor " + std::to_string(i + 1) + " is " + a.name() + ", not " +
                         expected[i]);
    }
    const auto type = XsiType(a);
    if (!type || type->ns != kSchemaNs || type->local != "string") {
      problems.push_back(std::string("accessor ") + expected[i] + " is not typed xsd:string");
    }
    for (pugi::xml_node t = a.first_child(); t; t = t.next_sibling()) {
      // Text and CDATA children are joined with entities already decoded by pugixml; nested
      // elements add nothing.
      if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) values[i] += t.value();
    }
  }
  // The vector may already hold problems that Serve found at the HTTP level, and these also
  // prevent a call from being returned.
  if (!problems.empty()) return std::nullopt;
  return DravoCall{values[0], values[1], values[2]};
}

// --- the answer's envelope ---

std::string EnvelopeStart() {
  // Binds the prefixes that AnswerEnvelope writes (SOAP-ENV, xsd, xsi and SOAP-ENC) and puts the
  // encoding style on the Body.
  return std::string(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
         kEnvelopeNs + "\" xmlns:xsd=\"" + kSchemaNs + "\" xmlns:xsi=\"" + kInstanceNs +
         "\" xmlns:SOAP-ENC=\"" + kEncodingNs + "\">\n  <SOAP-ENV:Body SOAP-ENV:encodingStyle=\"" +
         kEncodingNs + "\">\n";
}

std::string EnvelopeEnd() { return "  </SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n"; }

std::string AnswerEnvelope(const DravoAnswer& answer) {
  std::string out = EnvelopeStart();
  // A fault writes only faultcode Server and the escaped faultstring; Serve sends it with status
  // 500.
  if (answer.fault) {
    return out +
           "    <SOAP-ENV:Fault>\n      <faultcode>SOAP-ENV:Server</faultcode>\n"
           "      <faultstring>" +
           XmlEscape(*answer.fault) + "</faultstring>\n    </SOAP-ENV:Fault>\n" + EnvelopeEnd();
  }
  const std::string values[] = {std::to_string(answer.result), XmlEscape(answer.xml_str),
                                XmlEscape(answer.komunikat)};
  const char* names[] = {"return", "xml_str", "komunikat"};
  const char* types[] = {"xsd:int", "xsd:string", "xsd:string"};
  out += std::string("    <NS1:WywolajResponse xmlns:NS1=\"") + kServiceNs + "\">\n";
  if (!answer.multi_reference) {
    for (int i = 0; i < 3; ++i) {
      out += std::string("      <") + names[i] + " xsi:type=\"" + types[i] + "\">" + values[i] +
             "</" + names[i] + ">\n";
    }
    return out + "    </NS1:WywolajResponse>\n" + EnvelopeEnd();
  }
  // Multi-reference form: the accessors carry href "#1" to "#3", and the values follow the
  // response element as NS2:value with ids 1 to 3.
  for (int i = 0; i < 3; ++i) {
    out += std::string("      <") + names[i] + " href=\"#" + std::to_string(i + 1) + "\"/>\n";
  }
  out += "    </NS1:WywolajResponse>\n";
  // The values in another order than the references, as an encoder may write them.
  for (int i : {2, 0, 1}) {
    out += std::string("    <NS2:value id=\"") + std::to_string(i + 1) + "\" xsi:type=\"" +
           types[i] + "\" xmlns:NS2=\"" + kServiceNs + "\">" + values[i] + "</NS2:value>\n";
  }
  return out + EnvelopeEnd();
}

// Content-Length is the body's byte count; Connection: close matches the one request each
// connection serves.
std::string HttpReply(int status, const char* reason, const std::string& content_type,
                      const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// Loops because send may write only part of the data; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

struct DravoServer::Impl {
  int listen_fd = -1;
  // The destructor writes one byte to wake[1] so that AcceptLoop's endless poll returns.
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  // Guards handler, calls, requests, problems and connections, which connection threads and the
  // public accessors share.
  mutable std::mutex mutex;
  Handler handler;
  std::vector<DravoCall> calls;
  std::vector<DravoHttpRequest> requests;
  std::vector<std::string> problems;
  struct Connection {
    int fd = -1;
    std::thread thread;
  };
  // A list, so emplace_back leaves existing elements and their threads where they are.
  std::list<Connection> connections;

  void AcceptLoop();
  void Serve(int fd);
  std::optional<DravoHttpRequest> ReadRequest(int fd);
  // Sleeps in short steps so that a stopping server does not wait out a long pause.
  void Pause(std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    // Checks the flag every 10 ms, so a stop ends the wait within one step; a zero pause returns
    // at once.
    while (!stopping && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// Gathers bytes until the blank line ends the headers, parses them once, then waits for header_end
// + 4 + length bytes; for example, header_end 100 and length 50 need 154 bytes, and the body is
// bytes 104 to 153. Bytes past that are ignored.
std::optional<DravoHttpRequest> DravoServer::Impl::ReadRequest(int fd) {
  std::string data;
  char buffer[65536];
  std::size_t header_end = std::string::npos;
  std::size_t length = 0;
  DravoHttpRequest request;
  for (;;) {
    if (header_end == std::string::npos) {
      header_end = data.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        std::istringstream head(data.substr(0, header_end));
        std::string line;
        std::getline(head, line);
        std::istringstream start(line);
        // The start line is split on whitespace into method and target; the HTTP version is
        // discarded.
        start >> request.method >> request.target;
        while (std::getline(head, line)) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          const auto colon = line.find(':');
          if (colon == std::string::npos) continue;
          // Header names are lowercased and values trimmed; a repeated header keeps its last
          // value.
          request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
        }
        const auto it = request.headers.find("content-length");
        // Without Content-Length the body is empty, and the request completes as soon as the
        // headers do.
        length = it == request.headers.end() ? 0 : std::stoul(it->second);
        if (length > kMaxRequest) return std::nullopt;
      }
    }
    if (header_end != std::string::npos && data.size() >= header_end + 4 + length) {
      request.body = data.substr(header_end + 4, length);
      return request;
    }
    pollfd p{fd, POLLIN, 0};
    // The 100 ms timeout lets a silent client be dropped soon after stopping is set.
    if (::poll(&p, 1, 100) <= 0) {
      if (stopping) return std::nullopt;
      continue;
    }
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // If the peer closes or errors before the request is complete, nothing is recorded and no
    // reply is sent.
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

void DravoServer::Impl::Serve(int fd) {
  const std::optional<DravoHttpRequest> request = ReadRequest(fd);
  if (!request) return;
  std::vector<std::string> found;
  if (request->method != "POST") found.push_back("method is " + request->method);
  if (request->target != kDravoServicePath) found.push_back("path is " + request->target);
  const auto header = [&](const char* name) {
    const auto it = request->headers.find(name);
    return it == request->headers.end() ? std::string() : it->second;
  };
  // The lowercased value must match exactly, so "text/xml;charset=utf-8" without the space is
  // reported.
  if (Lower(header("content-type")) != "text/xml; charset=utf-8") {
    found.push_back("content type is \"" + header("content-type") + "\"");
  }
  std::string action = header("soapaction");
  // One pair of surrounding quotes is removed; a problem message quotes the raw header.
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"') {
    action = action.substr(1, action.size() - 2);
  }
  if (action != kAction) found.push_back("SOAPAction is \"" + header("soapaction") + "\"");
  // ReadCall appends to the same vector, so HTTP-level problems also block the call.
  const std::optional<DravoCall> call = ReadCall(request->body, found);

  Handler current;
  {
    // Every request is recorded, even a rejected one; a call is recorded only when no problem was
    // found. The handler is copied so that it runs without the lock and is unaffected by a
    // concurrent OnCall.
    std::lock_guard lock(mutex);
    requests.push_back(*request);
    problems.insert(problems.end(), found.begin(), found.end());
    if (call && found.empty()) calls.push_back(*call);
    current = handler;
  }
  // Any problem gives a plain-text 400, and the handler is not called.
  if (!call || !found.empty()) {
    SendAll(fd, HttpReply(400, "Bad Request", "text/plain", "bad request"));
    return;
  }
  const DravoAnswer answer = current(*call);
  Pause(answer.delay);
  // Returning sends nothing; the connection thread then shuts the socket down, which the client
  // sees as a dropped connection.
  if (answer.close_connection || stopping) return;
  if (answer.http_error != 0) {
    // The reason phrase stays "Service Unavailable" whatever status http_error holds.
    SendAll(fd, HttpReply(answer.http_error, "Service Unavailable", "text/plain",
                          "<html>Usługa chwilowo niedostępna</html>"));
  } else if (answer.raw_body) {
    // The raw body is sent unchecked with status 200.
    SendAll(fd, HttpReply(200, "OK", "text/xml; charset=utf-8", *answer.raw_body));
  } else if (answer.trickle.count() > 0) {
    const std::string reply = HttpReply(200, "OK", "text/xml; charset=utf-8", AnswerEnvelope(answer));
    const std::size_t body = reply.find("\r\n\r\n") + 4;
    if (!SendAll(fd, std::string_view(reply).substr(0, body))) return;
    for (std::size_t i = body; i < reply.size() && !stopping; ++i) {
      Pause(answer.trickle);
      if (!SendAll(fd, std::string_view(reply).substr(i, 1))) return;
    }
  } else {
    // A fault goes out as 500 Internal Server Error and anything else as 200 OK.
    SendAll(fd, HttpReply(answer.fault ? 500 : 200, answer.fault ? "Internal Server Error" : "OK",
                          "text/xml; charset=utf-8", AnswerEnvelope(answer)));
  }
}

void DravoServer::Impl::AcceptLoop() {
  while (!stopping) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    // The poll has no timeout; a failed poll, for example one interrupted by a signal, is retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // A readable wake pipe or the stopping flag ends the loop before any pending connection is
    // accepted.
    if (stopping || (fds[1].revents & POLLIN)) break;
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex);
    Connection& c = connections.emplace_back();
    c.fd = fd;
    c.thread = std::thread([this, fd] {
      // After Serve returns, shutdown ends both directions so the client sees the close; the
      // descriptor itself is closed only in the destructor.
      Serve(fd);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

DravoServer::DravoServer() : impl_(std::make_unique<Impl>()) {
  // The default handler answers with xml_str built by XmlStrMessage from no parameters, leaving
  // the other fields at DravoAnswer's defaults.
  impl_->handler = [](const DravoCall&) {
    DravoAnswer answer;
    answer.xml_str = XmlStrMessage({});
    return answer;
  };
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so bind takes a free loopback port that getsockname then reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (impl_->listen_fd < 0 || ::pipe(impl_->wake) != 0 ||
      ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listen_fd, 16) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("Dravo stand-in: cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(address.sin_port);
  // The acceptor starts last, once the port is known and the pipe exists.
  impl_->acceptor = std::thread([this] { impl_->AcceptLoop(); });
}

// The acceptor is joined first so that no connection is added while the list is walked; connection
// threads end within a poll timeout or a pause step after stopping is set.
DravoServer::~DravoServer() {
  impl_->stopping = true;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(impl_->wake[1], &byte, 1);
  impl_->acceptor.join();
  for (auto& c : impl_->connections) {
    c.thread.join();
    ::close(c.fd);
  }
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

std::uint16_t DravoServer::port() const noexcept { return impl_->port; }

std::string DravoServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + kDravoServicePath;
}

// Takes effect for requests that copy the handler afterwards; calls already running keep the
// handler they copied.
void DravoServer::OnCall(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

// Returns a copy taken under the lock, so a test can read it while server threads keep appending.
std::vector<DravoCall> DravoServer::Calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

std::vector<DravoHttpRequest> DravoServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<std::string> DravoServer::Problems() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->problems;
}

// A carriage return becomes "&#13;" so that XML line-end normalization cannot drop it; "a<b"
// becomes "a&lt;b". Apostrophes are kept, which is enough for double-quoted attributes.
std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Standard alphabet with "=" padding: "M" gives "TQ==", "Ma" gives "TWE=", "Man" gives "TWFu", and
// an empty input gives an empty string.
std::string Base64(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// An absent optional leaves its attribute out entirely, while an empty string writes attribute="".
// PARAMETRY elements follow the order of params, and BINARY comes last.
std::string XmlStrMessage(const std::vector<XmlStrParam>& params, std::optional<std::string> binary,
                          std::optional<std::string> wersja_xml,
                          std::optional<std::string> id_aplikacji) {
  const auto attribute = [](const char* name, const std::optional<std::string>& value) {
    return value ? std::string(" ") + name + "=\"" + XmlEscape(*value) + "\"" : std::string();
  };
  std::string out = "<XML_STR" + attribute("WERSJA_XML", wersja_xml) +
                    attribute("ID_APLIKACJI", id_aplikacji) + ">";
  for (const XmlStrParam& p : params) {
    out += "<PARAMETRY" + attribute("NAZWA", p.nazwa) + attribute("WARTOSC_STR", p.wartosc_str) +
           attribute("WARTOSC_STR_2", p.wartosc_str_2) +
           attribute("WARTOSC_INT",
                     p.wartosc_int ? std::optional(std::to_string(*p.wartosc_int)) : std::nullopt) +
           attribute("WARTOSC_DATETIME", p.wartosc_datetime) + "/>";
  }
  if (binary) out += "<BINARY" + attribute("WARTOSC_VARBINARY", Base64(*binary)) + "/>";
  return out + "</XML_STR>";
}

// Fills XmlStrParam in its member order, with "KVX_EKSPORT" as the first member and the last
// member left empty; an absent days leaves that attribute out of the message.
XmlStrParam ExportTask(std::string kind, std::string first_day, std::optional<std::int64_t> days) {
  return {"KVX_EKSPORT", std::move(kind), days, std::move(first_day), std::nullopt};
}

namespace {

// The request's root; the declaration names Windows-1250, but the text received is UTF-8.
pugi::xml_node RequestRoot(pugi::xml_document& document, const std::string& xml_apk) {
  // The parse result is not checked; on failure child gives a null node. The caller's document
  // must outlive the returned node.
  document.load_buffer(xml_apk.data(), xml_apk.size(), pugi::parse_default, pugi::encoding_utf8);
  return document.child("XML_APK");
}

}  // namespace

std::string RequestTask(const std::string& xml_apk) {
  pugi::xml_document document;
  // A missing root or missing ZADANIE attribute gives an empty string.
  return RequestRoot(document, xml_apk).attribute("ZADANIE").value();
}

std::optional<std::string> RequestParameter(const std::string& xml_apk, const std::string& name) {
  pugi::xml_document document;
  // Takes the first PARAMETRY whose NAZWA matches; none gives a null node and so nullopt.
  const pugi::xml_node parameter =
      RequestRoot(document, xml_apk).find_child_by_attribute("PARAMETRY", "NAZWA", name.c_str());
  // WARTOSC_STR is preferred over WARTOSC_INT, so <PARAMETRY NAZWA="X" WARTOSC_INT="5"/> gives
  // "5".
  for (const char* value : {"WARTOSC_STR", "WARTOSC_INT"}) {
    if (const pugi::xml_attribute a = parameter.attribute(value)) return std::string(a.value());
  }
  return std::nullopt;
}

}  // namespace kvx::test
