
#include "common/error_log.h"

namespace kvx {

std::string LogTimestamp(LocalTime t, std::string_view date_pattern) {
  std::string stamp = FormatDateTime(date_pattern, t);
  if (!IsMidnight(t)) stamp += FormatDateTime(" hh:nn:ss", t);
  return stamp;
}

std::string ErpFailureEntry(const std::string& short_message, const std::vector<int>& natives) {
  std::string entry = short_message + "\n";
  for (std::size_t i = 0; i < natives.size(); ++i) {
    if (i > 0) entry += ",";
    entry += std::to_string(natives[i]);
  }
  return entry;
}

std::string FtpUploadErrorLine(LocalTime now, const std::string& file_name,
                               const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd dd:hh:nn:ss") +
         " Wystąpił błąd wysyłania pliku na FTP. Nazwa pliku: \"" + file_name +
         "\", komunikat: Błąd podczas łączenia z FTP: " + message;
}

std::string InstallerFailureEntry(LocalTime now, const std::string& server,
                                  const std::string& database, const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " Serwer: " + server + " Baza: " + database +
         " Do wersji: " + kInstallerVersionLabel + ".Błąd: " + message + "\r\n";
}

std::string DravoFailureEntry(LocalTime now, const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " Do wersji: Błąd: " + message + "\r\n";
}

}  // namespace kvx
