// Proxies named by the environment: a proxy would get the user and password of an FTPS or SFTP
// location in an HTTP request instead of a TLS or SSH session with the server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "export/ftp_client.h"
#include "support/ftp_server.h"
#include "support/scoped_env.h"
#include "support/sftp_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_files.h"

namespace kvx {
namespace {

// A proxy that only counts who connects to it and hangs up on them at once.
class CountingProxy {
 public:
  // The address is value-initialised, so its port is zero and the kernel picks a free one;
  // getsockname then reads back the chosen port.
  CountingProxy() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("proxy socket");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, only after fd_ is listening and port_ is set.
    thread_ = std::thread([this] { Serve(); });
  }
  // Order matters: stop_ ends the Serve loop within one 20 ms poll, and the join has to come
  // before the descriptor that loop polls is closed.
  ~CountingProxy() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  CountingProxy(const CountingProxy&) = delete;
  CountingProxy& operator=(const CountingProxy&) = delete;

  // Every proxy variable set below points at this address.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  // The 20 ms poll timeout makes the loop check stop_ again even when no one connects; each
  // accepted connection is counted and closed at once, never answered.
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      ++connections_;
      close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  // Atomic because the test thread and the serving thread use both of these fields.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

TEST(FtpProxy, EveryTransportGoesStraightToTheServerWhateverTheEnvironmentNames) {
  test::TestCertificates certificates;
  test::FtpServer plain;
  test::FtpServer explicit_tls(
      {.tls = test::FtpServerTls::kExplicit, .certificate = certificates.trusted()});
  test::FtpServer implicit_tls(
      {.tls = test::FtpServerTls::kImplicit, .certificate = certificates.trusted()});
  test::SftpServer sftp;
  test::ScopedTempDir local;
  std::ofstream(local.path() / "known_hosts") << sftp.KnownHostsLine() << "\n";
  std::ofstream(local.path() / "a.xml", std::ios::binary) << "<a/>";
  FtpClient client(FtpWaits{}, FtpTrust{.ca_file = certificates.ca(),
                                        .known_hosts = local.path() / "known_hosts"});

  CountingProxy proxy;
  // Kept in the vector, so every variable stays set for the whole test.
  std::vector<std::unique_ptr<test::ScopedEnv>> environment;
  // Both lower- and upper-case spellings are set, so no transport escapes by reading the other
  // case.
  for (const char* name : {"ftp_proxy", "FTP_PROXY", "ftps_proxy", "sftp_proxy", "all_proxy",
                           "ALL_PROXY", "http_proxy", "https_proxy", "HTTPS_PROXY"}) {
    environment.push_back(std::make_unique<test::ScopedEnv>(name, proxy.Url()));
  }
  // An exception for 127.0.0.1 on the test machine would hide the proxy.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    environment.push_back(std::make_unique<test::ScopedEnv>(name, ""));
  }

  struct Case {
    const char* name;
    std::string host, user, password;
    std::filesystem::path home;
  };
  const Case cases[] = {
      {"FTP", plain.host(), plain.user(), plain.password(), plain.home()},
      {"FTPS", explicit_tls.host(), explicit_tls.user(), explicit_tls.password(),
       explicit_tls.home()},
      {"FTPS implicit", implicit_tls.host(), implicit_tls.user(), implicit_tls.password(),
       implicit_tls.home()},
      {"SFTP", sftp.host(), sftp.user(), sftp.password(), sftp.home()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count is cumulative across cases, so each case compares against its own starting value.
    const int proxied_before = proxy.connections();
    const auto connection =
        client.ConnectFtp(c.host, c.user, c.password, true, false, "", 0, "", "");
    EXPECT_TRUE(connection.connected) << connection.error;
    // Upload is tried only after a login, so a failed connection shows up both in the message
    // above and in the missing file.
    if (connection.connected) {
      client.Upload(local.path() / "a.xml", "a.xml.part");
      client.Rename("a.xml.part", "a.xml");
      client.DisconnectFtp();
    }
    EXPECT_EQ(test::ReadFileBytes(c.home / "a.xml"), "<a/>");
    // An unchanged count shows that this transport never connected to the proxy.
    EXPECT_EQ(proxy.connections(), proxied_before);
  }
}

}  // namespace
}  // namespace kvx
