#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "export/ftp_client.h"

namespace kvx {

/// A location's FTP account: FTP_HOST, FTP_UZYTKOWNIK, FTP_HASLO, FTP_KATALOG, FTP_CZY_TRYB_PASYWNY
/// and FTP_PROTOKOL (the transport when FTP_HOST names none, see FtpHostForTransport).
struct FtpSettings {
  std::string host;
  std::string user;
  std::string password;
  std::string directory;
  bool passive = true;
  std::string transport;
};

/// What one export call's delivery leaves for the call to log and move aside.
struct DeliveryResult {
  /// Set by every failure the attempt rules log as one: not by a first attempt that was retried.
  bool delivery_error = false;
  /// Lines for bledy.txt, without line ends; they may come without a delivery error.
  std::vector<std::string> error_lines;
  /// Files (names without directory) to move into the error directory when still present.
  std::vector<std::string> failed_files;
  /// The server did not answer in time: the file it happened to and every later one were set
  /// aside without further attempts.
  bool timed_out = false;
};

/// One file to send: the directory it lies in and its name there, which is also its remote name.
struct OutgoingFile {
  std::filesystem::path directory;
  std::string name;
};

/// Sends the files in the given order, each from its own directory, as the overload below says.
DeliveryResult DeliverFiles(FtpClient& client, const std::vector<OutgoingFile>& files,
                            const FtpSettings& settings, Clock& clock);

/// Sets the files aside without connecting, each failed with a dated line saying that the server
/// did not answer in time earlier in the run.
DeliveryResult SetFilesAside(const std::vector<OutgoingFile>& files, Clock& clock);

/// Sends the produced files (names without directory, in production order) from export_dir. Each
/// attempt changes into the remote directory when one is set, uploads the file as n + ".part" and
/// renames it to n once complete; both names are relative to the directory changed into (or to the
/// login directory), so they land in it whether or not the login directory is the server's root.
/// The local file is deleted after the rename. Every file gets at most
/// three attempts, each on a connection of its own. A failed connection adds its message as a line,
/// ended by the file's name and the time: ` (plik: "<name>", <yyyy.mm.dd hh:nn:ss>)`;
/// a failure after connecting adds a dated line and marks the file failed only when it happens at
/// the second attempt. A failure after connecting at the first attempt is logged as a retried
/// attempt unless the second attempt's own line reports the file; a file sent at its second attempt
/// is no delivery error. A server that does not answer in time (FtpTimeout, a connection time-out;
/// never a refusal) ends the attempts: that file gets its line and is marked failed, and every
/// later file is marked failed at once with a dated line saying why (SetFilesAside). A name that could leave the remote directory ("/", "\" or a control
/// character) fails its attempts without any connection being made.
DeliveryResult DeliverFiles(FtpClient& client, const std::vector<std::string>& files,
                            const std::filesystem::path& export_dir, const FtpSettings& settings,
                            Clock& clock);

}  // namespace kvx
