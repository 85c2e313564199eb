#include "export/ftp_delivery.h"

#include <algorithm>
#include <exception>
#include <optional>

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

/// The first attempt's failure of a file that was tried again. Not a delivery error: the line is
/// there so that the log explains the retry.
std::string RetriedUploadLine(LocalTime now, const std::string& file_name,
                              const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd dd:hh:nn:ss") +
         " Ponowiono próbę wysłania pliku na FTP po błędzie. Nazwa pliku: \"" +
         LogValue(file_name) + "\", komunikat: Błąd podczas łączenia z FTP: " + LogValue(message);
}

constexpr const char* kSetAsideMessage =
    "Pliku nie wysłano: serwer FTP lokalizacji nie odpowiedział w czasie przy wcześniejszym pliku "
    "tego uruchomienia. Plik odłożono do wysłania przy następnym uruchomieniu.";

/// A failed connection: the client's message first, as always, then the file being sent and when,
/// in parentheses at the end where a reader of the message alone still finds it whole.
std::string ConnectErrorLine(LocalTime now, const std::string& file_name,
                             const std::string& message) {
  return FtpConnectErrorLine(message) + " (plik: \"" + LogValue(file_name) + "\", " +
         LogTimestamp(now, "yyyy.mm.dd") + ")";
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

enum class Outcome { kSent, kConnectFailed, kSendFailed };

struct AttemptResult {
  Outcome outcome = Outcome::kSent;
  std::string error;
  bool timed_out = false;
};

/// Makes one attempt.
AttemptResult Attempt(FtpClient& client, const std::string& file_name,
                      const std::filesystem::path& export_dir, const FtpSettings& settings) {
  if (!IsSafeFileName(file_name))
    return {Outcome::kSendFailed, "Niedozwolona nazwa pliku: \"" + file_name + "\""};
  const FtpConnectResult connection = Connect(client, settings);
  if (!connection.connected)
    return {Outcome::kConnectFailed, connection.error, connection.timed_out};
  AttemptResult result;
  try {
    SendFile(client, file_name, export_dir, settings);
  } catch (const FtpTimeout& e) {
    result = {Outcome::kSendFailed, e.what(), true};
  } catch (const std::exception& e) {
    result = {Outcome::kSendFailed, e.what()};
  }
  client.DisconnectFtp();
  return result;
}

/// Up to three attempts for one file, logged as the attempt rules say. A server that did not
/// answer in time ends the file's attempts: the file is set aside and true returned.
bool DeliverOne(FtpClient& client, const std::string& file_name,
                const std::filesystem::path& export_dir, const FtpSettings& settings, Clock& clock,
                DeliveryResult& result) {
  // A first attempt that failed after connecting, kept until the second attempt shows whether the
  // file's own line will report it.
  std::optional<std::string> first_failure;
  std::size_t first_failure_at = 0;
  bool recorded = false;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const AttemptResult tried = Attempt(client, file_name, export_dir, settings);
    if (attempt == kRecordedAttempt && first_failure && tried.outcome != Outcome::kSendFailed) {
      result.error_lines.insert(result.error_lines.begin() + first_failure_at, *first_failure);
    }
    if (tried.outcome == Outcome::kSent) return false;
    result.delivery_error = result.delivery_error || tried.outcome == Outcome::kConnectFailed ||
                            attempt == kRecordedAttempt || tried.timed_out;
    if (tried.outcome == Outcome::kConnectFailed) {
      result.error_lines.push_back(ConnectErrorLine(clock.Now(), file_name, tried.error));
    } else if (!recorded && (attempt == kRecordedAttempt || tried.timed_out)) {
      result.error_lines.push_back(FtpUploadErrorLine(clock.Now(), file_name, tried.error));
      result.failed_files.push_back(file_name);
      recorded = true;
    } else if (attempt == 1) {
      first_failure = RetriedUploadLine(clock.Now(), file_name, tried.error);
      first_failure_at = result.error_lines.size();
    }
    if (tried.timed_out) {
      if (!recorded) result.failed_files.push_back(file_name);
      return true;
    }
  }
  return false;
}

void SetAside(const std::string& file_name, Clock& clock, DeliveryResult& result) {
  result.delivery_error = true;
  result.error_lines.push_back(FtpUploadErrorLine(clock.Now(), file_name, kSetAsideMessage));
  result.failed_files.push_back(file_name);
}

}  // namespace

DeliveryResult DeliverFiles(FtpClient& client, const std::vector<OutgoingFile>& files,
                            const FtpSettings& settings, Clock& clock) {
  DeliveryResult result;
  for (const OutgoingFile& file : files) {
    if (result.timed_out) {
      SetAside(file.name, clock, result);
    } else {
      result.timed_out = DeliverOne(client, file.name, file.directory, settings, clock, result);
    }
  }
  return result;
}

DeliveryResult SetFilesAside(const std::vector<OutgoingFile>& files, Clock& clock) {
  DeliveryResult result;
  for (const OutgoingFile& file : files) SetAside(file.name, clock, result);
  return result;
}

DeliveryResult DeliverFiles(FtpClient& client, const std::vector<std::string>& files,
                            const std::filesystem::path& export_dir, const FtpSettings& settings,
                            Clock& clock) {
  std::vector<OutgoingFile> outgoing;
  for (const std::string& name : files) outgoing.push_back({export_dir, name});
  return DeliverFiles(client, outgoing, settings, clock);
}

}  // namespace kvx
