/*
 * Runs the location editor's connection test. CheckFtpConnection calls CheckWithQuestion, which
 * connects through Connect once without an accepted key. Only when that refusal carries a host key
 * offer does it ask the user and connect again with the offered key. A successful retry stores the
 * offer in the client's known_hosts file. Whatever the outcome, the client is then disconnected,
 * and any exception becomes a failed result.
 */
#include "export/ftp_connection_check.h"

#include <exception>

#include "export/ftp_address.h"

namespace kvx {
namespace {

FtpConnectResult Connect(FtpClient& client, const ExportLocation& location,
                         const std::optional<SshHostKey>& accepted_key) {
  std::string host;
  try {
    host = FtpHostForTransport(location.FTP_HOST, location.FTP_PROTOKOL);
  } catch (const std::exception& e) {
    // A throw from FtpHostForTransport becomes a failed result carrying its message, and nothing
    // is connected.
    return {false, e.what()};
  }
  return client.ConnectFtp(host, location.FTP_UZYTKOWNIK, location.FTP_HASLO,
                           location.FTP_CZY_TRYB_PASYWNY, location.FTP_PROXY_CZY_UZYWAC,
                           location.FTP_PROXY_ADRES, location.FTP_PROXY_PORT.value_or(0),
                           location.FTP_PROXY_UZYTKOWNIK, location.FTP_PROXY_HASLO, accepted_key);
}

FtpConnectResult CheckWithQuestion(FtpClient& client, const ExportLocation& location,
                                   const AskAboutHostKey& ask) {
  FtpConnectResult result = Connect(client, location, std::nullopt);
  // A success, or a failure that is not a key refusal, is returned as it is; only an offered key
  // leads to the question.
  if (result.connected || !result.host_key) return result;
  const SshHostKeyOffer offer = *result.host_key;
  if (!ask(offer)) return {false, DeclinedHostKeyMessage(offer.server)};
  // Asked before the login, so that no password goes to a server the user has not accepted.
  result = Connect(client, location, offer.offered);
  if (result.connected) StoreAcceptedHostKey(client.Trust().known_hosts, offer);
  return result;
}

}  // namespace

FtpConnectResult CheckFtpConnection(FtpClient& client, const ExportLocation& location,
                                    const AskAboutHostKey& ask) {
  FtpConnectResult result;
  try {
    result = CheckWithQuestion(client, location, ask);
  } catch (const std::exception& e) {
    result = {false, e.what()};
  }
  client.DisconnectFtp();
  return result;
}

}  // namespace kvx
