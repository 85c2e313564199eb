#pragma once
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "erp/odbc.h"

namespace kvx {

/// What a call asks of the service. The number is the task code.
enum class DravoTask { RAP = 0, AKT = 1 };
/// The task's text as the request procedure takes it: "RAP" or "AKT".
const char* DravoTaskText(DravoTask task);

/// Put in front of the request message. It names Windows-1250 although the text travels as Unicode
/// inside the SOAP envelope: the service reads it so.
inline constexpr const char* kDravoRequestDeclaration =
    R"(<?xml version="1.0" encoding="windows-1250"?>)";

/// Statements that touch the ERP data may take this long; the others the connection's default.
inline constexpr std::chrono::seconds kDravoStatementTimeout{100};
inline constexpr std::chrono::seconds kDravoDefaultTimeout{30};

/// Drops (when present) and creates afresh #TMP_ZADANIA and #TMP_PLIKI on the connection: the
/// answer procedure fills them only when they exist.
void CreateDravoTables(OdbcConnection& connection);
/// Drops both tables when present.
void DropDravoTables(OdbcConnection& connection);

/// The request message: the declaration followed by the XML_APK element that
/// IE_KVX_DRAVO_STWORZ_XML builds, read in pieces. "RAP" reports the installation; "AKT" asks for
/// the package of wanted_version for the platform (both passed as given, empty included; a "RAP"
/// call passes them NULL). A NULL message leaves the declaration alone; a task for which the
/// procedure builds nothing fails, so that nothing is sent. Procedure errors propagate unchanged.
std::string StworzXML(OdbcConnection& connection, DravoTask task, const std::string& id_ps,
                      const std::string& app_version, const std::string& wanted_version,
                      const std::string& platform);

/// The version information of an answer; what the answer does not name stays empty.
struct DravoVersionInfo {
  std::optional<std::string> newest_version;
  std::optional<bool> update;
};

/// Reads an answer message with IE_KVX_DRAVO_ROZCZYTAJ_XML, which checks it, fills the two tables
/// and returns the version information. Procedure errors (a wrong version or application, an error
/// reported by the service, a malformed answer) propagate unchanged, "^" pieces included.
DravoVersionInfo RozczytajXML(OdbcConnection& connection, const std::string& answer);

/// Writes the package that an answer carries into the stream at its position, as it arrives from
/// IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY (never held whole). Nothing is written without a package.
/// Throws without a stream and when the stream cannot take the bytes.
void RozczytajXMLBinary(OdbcConnection& connection, const std::string& answer,
                        std::ostream* stream);

/// One row of #TMP_ZADANIA.
struct ScheduledTask {
  std::string kind;                    ///< TYP_DANYCH, as stored
  std::optional<LocalTime> first_day;  ///< DATA_OD
  std::optional<int> days;             ///< ILOSC_DNI
};

/// The scheduled export tasks of the last answer read, in the order the table returns them.
std::vector<ScheduledTask> ReadScheduledTasks(OdbcConnection& connection);

}  // namespace kvx
