#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"

namespace kvx {

inline constexpr const char* kInstallerVersionLabel = "3.0";

/// The date of t with the given pattern, then " hh:nn:ss" unless t is exactly midnight.
std::string LogTimestamp(LocalTime t, std::string_view date_pattern);

/// A value as it may stand in a log entry: every control character (a CR or LF from a configured
/// value or a server's message would start a false entry) becomes a space. Every entry builder
/// below passes its values through it.
std::string LogValue(std::string_view value);

/// The native error numbers of a database failure, in decimal, joined by ",".
std::string NativeNumberList(const std::vector<int>& natives);
/// bledy.txt, ERP connection failure: the message, a LF and the native numbers joined by ",".
std::string ErpFailureEntry(const std::string& short_message, const std::vector<int>& natives);
/// bledy.txt, a failed FTP connection attempt: the client's message alone (a line without CR LF).
std::string FtpConnectErrorLine(const std::string& message);
/// bledy.txt, one failed FTP upload (the line without its CR LF).
std::string FtpUploadErrorLine(LocalTime now, const std::string& file_name,
                               const std::string& message);
/// bledy.txt, an error that ended one day's export in a console run, ended by CR LF. id_ps and kind
/// may be empty when the error came before any location or kind.
std::string ExportFailureEntry(LocalTime now, LocalTime day, const std::string& id_ps,
                               const std::string& kind, const std::string& message);
/// bledy.txt, an error that ended a console command, ended by CR LF.
std::string CommandFailureEntry(LocalTime now, const std::string& command,
                                const std::string& message);
/// bledy.txt, one ERP database whose locations could not be imported in a console run, ended by
/// CR LF.
std::string ImportFailureEntry(LocalTime now, const std::string& server,
                               const std::string& database, const std::string& message);
/// bledy.txt, a note about the configuration (a value that could not be read), ended by CR LF.
std::string ConfigNoteEntry(LocalTime now, const std::string& message);
/// bledy.txt, a console command refused because another instance runs, ended by CR LF.
std::string SecondInstanceEntry(LocalTime now, const std::string& command);
/// bledy.txt, a start refused because the single-instance lock cannot be used, ended by CR LF.
std::string LockFailureEntry(LocalTime now, const std::string& message);
/// bledy.txt, permissions of other users taken away from one of the program's files or
/// directories (modes as octal numbers), or why that failed when error is not empty; no CR LF.
std::string PermissionsRestrictedEntry(LocalTime now, const std::string& path, unsigned before,
                                       unsigned after, const std::string& error);
/// bledy_ins.txt, one failed installation, ended by CR LF.
std::string InstallerFailureEntry(LocalTime now, const std::string& server,
                                  const std::string& database, const std::string& message);
/// bledy_Dravo.txt, one failed report, ended by CR LF.
std::string DravoFailureEntry(LocalTime now, const std::string& message);

/// Hears of a log entry that could not be written: the log and the reason.
using LogFailureHandler =
    std::function<void(const std::filesystem::path& log, const std::string& reason)>;
/// Sets, for the whole process, who hears of log entries that could not be written (none at first).
/// It is called while entries are held back (one writer at a time), so it must not write a log.
void SetLogFailureHandler(LogFailureHandler handler);

/// Appends an entry to a log for an error that is being reported anyway: a log that cannot be
/// written must not replace that error, so this never throws. One entry is written at a time in the
/// whole process, in one write, so entries from threads working at once never mix. Returns false when the entry could
/// not be written, after telling the log failure handler.
bool AppendToLog(const std::filesystem::path& log, const std::string& entry) noexcept;
/// The same for lines, each followed by CR LF.
bool AppendToLog(const std::filesystem::path& log, const std::vector<std::string>& lines) noexcept;

}  // namespace kvx
