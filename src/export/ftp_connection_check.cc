#include "export/ftp_connection_check.h"

namespace kvx {

FtpConnectResult CheckFtpConnection(FtpClient& client, const ExportLocation& location) {
  const FtpConnectResult result = client.ConnectFtp(
      location.FTP_HOST, location.FTP_UZYTKOWNIK, location.FTP_HASLO,
      location.FTP_CZY_TRYB_PASYWNY, location.FTP_PROXY_CZY_UZYWAC, location.FTP_PROXY_ADRES,
      location.FTP_PROXY_PORT.value_or(0), location.FTP_PROXY_UZYTKOWNIK,
      location.FTP_PROXY_HASLO, SshHostKeyRule::kLearnNew);
  client.DisconnectFtp();
  return result;
}

}  // namespace kvx
