#pragma once
#include "config/export_location.h"
#include "export/ftp_client.h"

namespace kvx {

/// The location editor's FTP connection test: connects and logs in with the location's FTP and
/// proxy values, then disconnects. The first successful test of an SFTP server adds its key to
/// known_hosts, which every later connection requires; a key that differs from the stored one is
/// refused here too. The window shows "Połączenie udane" or "Nieudana próba połączenia: " with
/// the error. Never throws.
FtpConnectResult CheckFtpConnection(FtpClient& client, const ExportLocation& location);

}  // namespace kvx
