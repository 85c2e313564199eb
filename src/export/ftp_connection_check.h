#pragma once
#include <functional>

#include "config/export_location.h"
#include "export/ftp_client.h"
#include "export/ssh_host_key.h"

namespace kvx {

/// Puts an SSH server's key to the user; true when the user accepts it.
using AskAboutHostKey = std::function<bool(const SshHostKeyOffer&)>;

/// The location editor's FTP connection test: connects and logs in with the location's FTP and
/// proxy values and its transport (FtpHostForTransport), then disconnects. An SFTP server whose
/// key known_hosts does not accept (a new server, or a changed key) is put to ask before anything
/// else is sent to it; an accepted key is tried once more and, once the login succeeds, stored
/// (a changed key replacing the old one). Declined, nothing is stored and the test fails. The
/// window shows "Połączenie udane" or "Nieudana próba połączenia: " with the error. Deliveries
/// never ask: they take only the keys the file holds. Never throws.
FtpConnectResult CheckFtpConnection(FtpClient& client, const ExportLocation& location,
                                    const AskAboutHostKey& ask);

}  // namespace kvx
