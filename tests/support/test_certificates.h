#pragma once
#include <filesystem>

#include "support/temp_dir.h"

namespace kvx::test {

/// Certificates made for one test with the openssl tool: a certificate authority and server
/// certificates (PEM files holding the certificate and its key) that do or do not verify for
/// 127.0.0.1 against it.
class TestCertificates {
 public:
  TestCertificates();

  /// The authority the client is told to trust.
  std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }
  /// Issued by the authority for IP 127.0.0.1.
  std::filesystem::path trusted() const { return dir_.path() / "trusted.pem"; }
  /// Issued by the authority for another name.
  std::filesystem::path wrong_name() const { return dir_.path() / "wrong-name.pem"; }
  /// Self-signed for 127.0.0.1: no trusted authority issued it.
  std::filesystem::path self_signed() const { return dir_.path() / "self-signed.pem"; }

 private:
  ScopedTempDir dir_;
};

}  // namespace kvx::test
