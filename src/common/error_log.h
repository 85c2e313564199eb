#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"

namespace kvx {

inline constexpr const char* kInstallerVersionLabel = "3.0";

/// The date of t with the given pattern, then " hh:nn:ss" unless t is exactly midnight.
std::string LogTimestamp(LocalTime t, std::string_view date_pattern);

/// bledy.txt, ERP connection failure: the message, a LF and the native numbers joined by ",".
std::string ErpFailureEntry(const std::string& short_message, const std::vector<int>& natives);
/// bledy.txt, one failed FTP upload (the line without its CR LF).
std::string FtpUploadErrorLine(LocalTime now, const std::string& file_name,
                               const std::string& message);
/// bledy_ins.txt, one failed installation, ended by CR LF.
std::string InstallerFailureEntry(LocalTime now, const std::string& server,
                                  const std::string& database, const std::string& message);
/// bledy_Dravo.txt, one failed report, ended by CR LF.
std::string DravoFailureEntry(LocalTime now, const std::string& message);

}  // namespace kvx
