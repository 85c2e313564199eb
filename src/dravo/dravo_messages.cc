/*
 * Runs the service exchange through stored procedures on one ERP connection. StworzXML builds the
 * request message, and RozczytajXML reads an answer into #TMP_ZADANIA and #TMP_PLIKI, which
 * CreateDravoTables made beforehand. RozczytajXMLBinary streams the package, and
 * ReadScheduledTasks reads the tasks back. Temporary tables belong to the connection's session, so
 * every call of one exchange runs on the same connection, and DropDravoTables removes the tables
 * at the end.
 */
#include "dravo/dravo_messages.h"

#include <stdexcept>

#include "erp/erp_connection.h"
#include "common/utf16_text.h"

namespace kvx {
namespace {

constexpr const char* kDropTasks =
    "IF OBJECT_ID('TEMPDB..#TMP_ZADANIA') IS NOT NULL\r\nDROP TABLE #TMP_ZADANIA";
constexpr const char* kCreateTasks =
    "CREATE TABLE #TMP_ZADANIA(TYP_DANYCH VARCHAR(100), DATA_OD DATETIME, ILOSC_DNI INT)";
constexpr const char* kSelectTasks = "SELECT  TYP_DANYCH, DATA_OD, ILOSC_DNI FROM #TMP_ZADANIA";
constexpr const char* kDropFiles =
    "IF OBJECT_ID('TEMPDB..#TMP_PLIKI') IS NOT NULL\r\nDROP TABLE #TMP_PLIKI";
constexpr const char* kCreateFiles =
    "CREATE TABLE #TMP_PLIKI(NAZWA_PLIKU VARCHAR(255), CRC VARCHAR(50), "
    "NAZWA_PLIKU_PO_ZMIANIE VARCHAR(1000))";
// Long texts (the request, the package) come back whole.
constexpr const char* kWholeTexts = "SET TEXTSIZE 2147483647";

// The application identifier is the first argument of every procedure called here.
OdbcParam ApplicationIdParam() { return OdbcParam::Text(std::string(ApplicationId)); }

}  // namespace

const char* DravoTaskText(DravoTask task) {
  // Indexed by the enum's value, so the texts follow RAP = 0, AKT = 1.
  static const char* const kTexts[] = {"RAP", "AKT"};
  return kTexts[static_cast<int>(task)];
}

void CreateDravoTables(OdbcConnection& connection) {
  // Each table is dropped before it is created, so one left on the session by an earlier exchange
  // is replaced and does not make CREATE fail.
  connection.ExecuteBatch(kDropTasks, kDravoDefaultTimeout);
  connection.ExecuteBatch(kCreateTasks, kDravoDefaultTimeout);
  connection.ExecuteBatch(kDropFiles, kDravoStatementTimeout);
  connection.ExecuteBatch(kCreateFiles, kDravoStatementTimeout);
}

void DropDravoTables(OdbcConnection& connection) {
  connection.ExecuteBatch(kDropTasks, kDravoDefaultTimeout);
  connection.ExecuteBatch(kDropFiles, kDravoStatementTimeout);
}

std::string StworzXML(OdbcConnection& connection, DravoTask task, const std::string& id_ps,
                      const std::string& app_version, const std::string& wanted_version,
                      const std::string& platform) {
  // The declaration heads the message even when the procedure returns no row; it is then the whole
  // result.
  std::string request = kDravoRequestDeclaration;
  connection.ExecuteBatch(kWholeTexts, kDravoDefaultTimeout);
  OdbcStatement procedure(connection);
  procedure.SetTimeout(kDravoStatementTimeout);
  // Arguments in order: task text, application ID, protocol version, application version, point of
  // sale ID; AKT appends two more.
  std::vector<OdbcParam> params{OdbcParam::Text(std::string(DravoTaskText(task))),
                                ApplicationIdParam(), OdbcParam::Int(ProtocolVersion),
                                OdbcParam::Text(app_version), OdbcParam::Text(id_ps)};
  // Only the update request names the version wanted and the platform. A report passes the
  // arguments of the previous procedure version alone, so that a database not yet brought up to
  // date by the next installation still takes it.
  if (task == DravoTask::AKT) {
    params.push_back(OdbcParam::Text(wanted_version));
    params.push_back(OdbcParam::Text(platform));
  }
  const bool opened = procedure.Call("IE_KVX_DRAVO_STWORZ_XML", params);
  if (!opened) {
    throw std::runtime_error("Procedura IE_KVX_DRAVO_STWORZ_XML nie zwróciła zbioru wyników.");
  }
  if (procedure.Fetch()) {
    std::u16string text;
    // Pieces are joined as UTF-16 and converted once, so a character split across two pieces stays
    // whole.
    procedure.ReadTextPieces(0, [&](std::u16string_view piece) { text.append(piece); });
    request += Utf16ToUtf8(text);
  }
  return request;
}

DravoVersionInfo RozczytajXML(OdbcConnection& connection, const std::string& answer) {
  OdbcStatement procedure(connection);
  procedure.SetTimeout(kDravoStatementTimeout);
  // Both outputs start NULL and are passed in-out; the newest version holds up to 50 characters.
  OdbcParam newest = OdbcParam::Text(std::nullopt).InOut();
  newest.max_chars = 50;
  procedure.Call("IE_KVX_DRAVO_ROZCZYTAJ_XML",
                 {ApplicationIdParam(), OdbcParam::BorrowedText(answer), std::move(newest),
                  OdbcParam::Bit(std::nullopt).InOut()});
  // The call's results are run through to the end before the output values are read.
  procedure.Drain();
  DravoVersionInfo info;
  // OutputValue counts the argument list from 0: 2 is the newest version, 3 the update flag. A
  // value still NULL leaves its field empty.
  if (const auto* text = std::get_if<std::string>(&procedure.OutputValue(2))) {
    info.newest_version = *text;
  }
  if (const auto* flag = std::get_if<bool>(&procedure.OutputValue(3))) info.update = *flag;
  return info;
}

void RozczytajXMLBinary(OdbcConnection& connection, const std::string& answer,
                        std::ostream* stream) {
  if (stream == nullptr) {
    throw std::runtime_error("Klasa TMemoryStream przekazana do metody nie została utworzona.");
  }
  connection.ExecuteBatch(kWholeTexts, kDravoDefaultTimeout);
  OdbcStatement procedure(connection);
  procedure.SetTimeout(kDravoStatementTimeout);
  // No result set or no row means the answer carries no package, and the stream is left untouched.
  if (!procedure.Call("IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY",
                      {ApplicationIdParam(), OdbcParam::BorrowedText(answer)}) ||
      !procedure.Fetch()) {
    return;
  }
  // Each piece is written at the stream's current position as it arrives; a failed write stops the
  // read by throwing.
  procedure.ReadBytePieces(procedure.ColumnIndex("BINARY"), [&](std::string_view bytes) {
    if (!stream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      throw std::runtime_error("Nie można zapisać pakietu aktualizacji.");
    }
  });
}

std::vector<ScheduledTask> ReadScheduledTasks(OdbcConnection& connection) {
  OdbcStatement query(connection);
  query.SetTimeout(kDravoStatementTimeout);
  std::vector<ScheduledTask> tasks;
  // A query with no result set gives an empty list.
  if (!query.Execute(kSelectTasks)) return tasks;
  while (query.Fetch()) {
    // A NULL TYP_DANYCH becomes empty text, while a NULL DATA_OD or ILOSC_DNI stays empty.
    tasks.push_back({query.GetText(0).value_or(""), query.GetDateTime(1), query.GetInt(2)});
  }
  return tasks;
}

}  // namespace kvx
