#include "export/ftp_delivery.h"

#include <algorithm>
#include <exception>

#include "common/error_log.h"
#include "common/utf8_path.h"
#include "export/ftp_address.h"

namespace kvx {
namespace {

constexpr int kAttempts = 3;
// Only a failure at this attempt is logged with the file's name and sets the file aside.
constexpr int kRecordedAttempt = 2;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool IsSafeFileName(const std::string& name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || IsControl(c);
  });
}

FtpConnectResult Connect(FtpClient& client, const FtpSettings& settings) {
  std::string host;
  try {
    host = FtpHostForTransport(settings.host, settings.transport);
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  return client.ConnectFtp(host, settings.user, settings.password, settings.passive, false, "", 0,
                           "", "");
}

/// One attempt on a connected client. The names are relative to the directory changed into: the
/// login directory need not be the server's root. The local file goes only once the final name
/// exists.
void SendFile(FtpClient& client, const std::string& file_name,
              const std::filesystem::path& export_dir, const FtpSettings& settings) {
  if (!settings.directory.empty()) client.ChangeDir(settings.directory);
  const std::string temporary = file_name + ".part";
  client.Upload(export_dir / PathFromUtf8(file_name), temporary);
  client.Rename(temporary, file_name);
  std::filesystem::remove(export_dir / PathFromUtf8(file_name));
}

/// Makes one attempt; returns true when the file was sent.
bool Attempt(FtpClient& client, int attempt, const std::string& file_name,
             const std::filesystem::path& export_dir, const FtpSettings& settings, Clock& clock,
             DeliveryResult& result) {
  std::string error;
  if (!IsSafeFileName(file_name)) {
    error = "Niedozwolona nazwa pliku: \"" + file_name + "\"";
  } else {
    const FtpConnectResult connection = Connect(client, settings);
    if (!connection.connected) {
      result.delivery_error = true;
      result.error_lines.push_back(FtpConnectErrorLine(connection.error));
      return false;
    }
    bool sent = false;
    try {
      SendFile(client, file_name, export_dir, settings);
      sent = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
    client.DisconnectFtp();
    if (sent) return true;
  }
  result.delivery_error = true;
  if (attempt == kRecordedAttempt) {
    result.error_lines.push_back(FtpUploadErrorLine(clock.Now(), file_name, error));
    result.failed_files.push_back(file_name);
  }
  return false;
}

}  // namespace

DeliveryResult DeliverFiles(FtpClient& client, const std::vector<std::string>& files,
                            const std::filesystem::path& export_dir, const FtpSettings& settings,
                            Clock& clock) {
  DeliveryResult result;
  for (const std::string& file_name : files) {
    bool sent = false;
    for (int attempt = 1; attempt <= kAttempts && !sent; ++attempt)
      sent = Attempt(client, attempt, file_name, export_dir, settings, clock, result);
  }
  return result;
}

}  // namespace kvx
