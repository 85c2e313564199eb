/*
 * Builds a throwaway certificate authority and three server certificates by running the openssl
 * command-line tool inside a scoped temporary directory that lives as long as the object. The
 * authority is made first because both issued certificates are signed with its key. Each server
 * PEM file is its certificate followed by its key, joined by Concatenate. All keys are unencrypted
 * P-256 EC keys, and every certificate is valid for two days.
 */
#include "support/test_certificates.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.h"

namespace kvx::test {
namespace {

// A nonzero exit throws with openssl's error output, so a failed step aborts construction instead
// of leaving a partial set.
void OpenSsl(const std::vector<std::string>& args) {
  const ProcessResult result = RunProcess("/usr/bin/openssl", args);
  if (result.exit_code != 0) throw std::runtime_error("openssl failed: " + result.err);
}

// Writes the parts' bytes one after another into a new file, opened in binary so nothing is
// translated.
void Concatenate(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& to) {
  std::ofstream out(to, std::ios::binary);
  for (const auto& part : parts) {
    std::ifstream in(part, std::ios::binary);
    out << in.rdbuf();
  }
}

}  // namespace

TestCertificates::TestCertificates() {
  const auto d = [this](const char* name) { return (dir_.path() / name).string(); };
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  auto request = [&](const char* key, const char* out, const std::string& subject) {
    std::vector<std::string> args = {"req", "-new", "-keyout", d(key), "-out", d(out), "-subj",
                                     subject};
    // The key options go right after "req -new", giving for example: req -new -newkey ec -pkeyopt
    // ec_paramgen_curve:prime256v1 -nodes -keyout …
    args.insert(args.begin() + 2, ec.begin(), ec.end());
    return args;
  };

  auto ca = request("ca.key", "ca.pem", "/CN=KVX test CA");
  // Inserting at index 1 puts -x509 right after "req", so openssl writes a self-signed CA
  // certificate instead of a signing request.
  ca.insert(ca.begin() + 1, {"-x509", "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE",
                             "-addext", "keyUsage=critical,keyCertSign"});
  OpenSsl(ca);

  auto issue = [&](const char* name, const std::string& alt_name) {
    const std::string key = std::string(name) + ".key";
    const std::string csr = std::string(name) + ".csr";
    const std::string crt = std::string(name) + ".crt";
    OpenSsl(request(key.c_str(), csr.c_str(), "/CN=kvx test server"));
    // The extension file is rewritten before each signing, so each certificate carries only its
    // own subjectAltName.
    std::ofstream(d("ext.cnf")) << "subjectAltName=" << alt_name << "\n";
    OpenSsl({"x509", "-req", "-in", d(csr.c_str()), "-CA", d("ca.pem"), "-CAkey",
                          d("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", d("ext.cnf"),
                          "-out", d(crt.c_str())});
    Concatenate({d(crt.c_str()), d(key.c_str())}, dir_.path() / (std::string(name) + ".pem"));
  };
  issue("trusted", "IP:127.0.0.1");
  issue("wrong-name", "DNS:elsewhere.invalid");

  // Same subject and address as the trusted certificate, but signed by its own key rather than the
  // authority.
  auto self = request("self.key", "self.crt", "/CN=kvx test server");
  self.insert(self.begin() + 1, {"-x509", "-days", "2", "-addext", "subjectAltName=IP:127.0.0.1"});
  OpenSsl(self);
  Concatenate({d("self.crt"), d("self.key")}, self_signed());
}

}  // namespace kvx::test
