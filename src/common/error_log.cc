/*
 * Builds the text of each log entry from plain strings and appends finished entries to log files.
 * Every caller-supplied value goes through LogValue, so a control character cannot split an entry,
 * and most entries begin with a timestamp from LogTimestamp. AppendToLog writes one entry or a set
 * of lines under a single process-wide lock. It catches every exception, so a failed write becomes
 * a call to the handler set by SetLogFailureHandler and a false result instead of a throw.
 */
#include "common/error_log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "common/text_file.h"

namespace kvx {
namespace {

// Covers bytes below 0x20 and DEL; the unsigned cast keeps UTF-8 bytes of Polish letters (0x80 and
// up, negative as plain char) from counting as control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

}  // namespace

std::string LogTimestamp(LocalTime t, std::string_view date_pattern) {
  std::string stamp = FormatDateTime(date_pattern, t);
  // A time exactly at midnight is treated as a bare date, so only the date pattern is printed; any
  // other time also gets the clock part.
  if (!IsMidnight(t)) stamp += FormatDateTime(" hh:nn:ss", t);
  return stamp;
}

std::string LogValue(std::string_view value) {
  std::string text(value);
  // Each character is replaced one for one, so the length is kept: a CR LF inside a server message
  // becomes two spaces.
  std::replace_if(text.begin(), text.end(), IsControl, ' ');
  return text;
}

std::string NativeNumberList(const std::vector<int>& natives) {
  std::string list;
  // Example: {2627, 3621} gives "2627,3621", and an empty vector gives an empty string.
  for (std::size_t i = 0; i < natives.size(); ++i) {
    if (i > 0) list += ",";
    list += std::to_string(natives[i]);
  }
  return list;
}

std::string ErpFailureEntry(const std::string& short_message, const std::vector<int>& natives) {
  return LogValue(short_message) + "\n" + NativeNumberList(natives);
}

std::string FtpConnectErrorLine(const std::string& message) { return LogValue(message); }

std::string FtpUploadErrorLine(LocalTime now, const std::string& file_name,
                               const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd dd:hh:nn:ss") +
         " Wystąpił błąd wysyłania pliku na FTP. Nazwa pliku: \"" + LogValue(file_name) +
         "\", komunikat: Błąd podczas łączenia z FTP: " + LogValue(message);
}

std::string ExportFailureEntry(LocalTime now, LocalTime day, const std::string& id_ps,
                               const std::string& kind, const std::string& message) {
  // The export day is printed as a date only, while now may also carry the clock part through
  // LogTimestamp.
  std::string entry = LogTimestamp(now, "yyyy.mm.dd") + " Eksport danych za dzien: " +
                      FormatDateTime("yyyy.mm.dd", day);
  // An empty part is left out entirely rather than printed with an empty value.
  if (!id_ps.empty()) entry += " ID_PS: " + LogValue(id_ps);
  if (!kind.empty()) entry += " Rodzaj: " + LogValue(kind);
  return entry + ". Błąd: " + LogValue(message) + "\r\n";
}

std::string CommandFailureEntry(LocalTime now, const std::string& command,
                                const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " Polecenie " + LogValue(command) +
         " przerwane. Błąd: " + LogValue(message) + "\r\n";
}

std::string ImportFailureEntry(LocalTime now, const std::string& server,
                               const std::string& database, const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " Import lokalizacji. Serwer: " + LogValue(server) +
         " Baza: " + LogValue(database) + ". Błąd: " + LogValue(message) + "\r\n";
}

std::string ConfigNoteEntry(LocalTime now, const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " " + LogValue(message) + "\r\n";
}

std::string SecondInstanceEntry(LocalTime now, const std::string& command) {
  return LogTimestamp(now, "yyyy.mm.dd") + " Polecenie " + LogValue(command) +
         " nie zostało wykonane. Aplikacja Tervo KVX Exporter aktywna. Dopuszczalna tylko jedna "
         "instancja aplikacji.\r\n";
}

std::string LockFailureEntry(LocalTime now, const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " " + LogValue(message) + "\r\n";
}

std::string PermissionsRestrictedEntry(LocalTime now, const std::string& path, unsigned before,
                                       unsigned after, const std::string& error) {
  char modes[32];
  // %04o prints the mode as four octal digits, so a file readable by all shows as 0644.
  std::snprintf(modes, sizeof modes, "%04o", before);
  const std::string stamp = LogTimestamp(now, "yyyy.mm.dd");
  if (!error.empty()) {
    return stamp + " Nie można ograniczyć dostępu do \"" + LogValue(path) +
           "\" (uprawnienia " + modes + "): " + LogValue(error);
  }
  std::string entry = stamp + " Ograniczono dostęp do \"" + LogValue(path) +
                      "\" do użytkownika programu: uprawnienia " + modes;
  // The buffer is reused for the after mode only once the before mode has been copied into entry.
  std::snprintf(modes, sizeof modes, "%04o", after);
  return entry + " zmienione na " + modes + ".";
}

std::string InstallerFailureEntry(LocalTime now, const std::string& server,
                                  const std::string& database, const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " Serwer: " + LogValue(server) +
         " Baza: " + LogValue(database) + " Do wersji: " + kInstallerVersionLabel +
         ".Błąd: " + LogValue(message) + "\r\n";
}

std::string DravoFailureEntry(LocalTime now, const std::string& message) {
  return LogTimestamp(now, "yyyy.mm.dd") + " Do wersji: Błąd: " + LogValue(message) + "\r\n";
}

namespace {

// The handler is a function-local static, so it exists before its first use from any thread; it
// starts empty, and then no one is told of failures.
LogFailureHandler& FailureHandler() {
  static LogFailureHandler handler;
  return handler;
}

// Entries come from the threads of locations exported at once: one writer at a time keeps each
// entry whole, and the failure handler hears of one failure at a time.
std::mutex& AppendLock() {
  static std::mutex lock;
  return lock;
}

template <typename Write>
bool Append(const std::filesystem::path& log, const Write& write) noexcept {
  // The lock is held until return, across both the write and the handler call.
  const std::lock_guard<std::mutex> one_writer(AppendLock());
  std::string reason;
  try {
    write();
    return true;
  } catch (const std::exception& e) {
    // The exception's own text becomes the reason; anything not derived from std::exception gets a
    // fixed Polish reason instead.
    reason = e.what();
  } catch (...) {
    reason = "nieznany błąd";
  }
  try {
    // The handler is checked first, because calling an empty std::function would throw
    // std::bad_function_call.
    if (FailureHandler()) FailureHandler()(log, reason);
  } catch (...) {
    // Whoever hears of the failure must not turn it into a second one.
  }
  return false;
}

}  // namespace

void SetLogFailureHandler(LogFailureHandler handler) { FailureHandler() = std::move(handler); }

bool AppendToLog(const std::filesystem::path& log, const std::string& entry) noexcept {
  // The lambda captures by reference, which is sound because it runs only inside Append while
  // entry and log still exist.
  return Append(log, [&] { WriteTextFile(entry, log, true); });
}

bool AppendToLog(const std::filesystem::path& log, const std::vector<std::string>& lines) noexcept {
  return Append(log, [&] { WriteStringsFile(lines, log, true); });
}

}  // namespace kvx
