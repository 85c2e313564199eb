/*
 * Holds the program's one connection to a location's ERP database and turns failures to open it
 * into Polish messages for the user. OpenErpDatabase keeps an open connection for the same server
 * and database; otherwise it closes it and calls Connect, which builds the driver's connection
 * string, opens the OdbcConnection and may check the registered protocol version. Any exception
 * thrown there closes the connection and goes to RaiseOpenFailure, which sorts the failure by its
 * native numbers and by its text, compared without regard to case, Polish letters included. Every
 * query reaches the database through Connection(), which refuses a closed connection.
 */
#include "erp/erp_connection.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_exception.h"
#include "common/error_log.h"

namespace kvx {
namespace {

constexpr const char* kErpUser = "Kasia7352";
constexpr const char* kErpPassword = "4820573916284";
// The name the ERP server's administrators see for this program's connections.
constexpr const char* kErpApplicationName = "TervoExporter";

// The two markers are bound in order: first the identity, then the name, as RegisteredVersion
// passes them.
constexpr const char* kVersionQuery =
    "SELECT WERSJA_PROTOKOLU FROM WERSJE_PROTOKOLOW "
    "WHERE ID_APLIKACJI = ? AND NAZWA_APLIKACJI = ?";

// Native numbers that have a message of their own when opening fails. 52000, 52001 and 52005 are
// the ERP's own "procedure refused" numbers.
enum RecognisedNative : std::int32_t {
  // The starting value of RaiseOpenFailure's search: IsRecognised is never true for 0, so a
  // failure without a recognised number reaches the default branch.
  kNone = 0,
  // ReadDiagnostics in odbc.cc gives this number to both of the driver's "cannot connect" and
  // "unknown host" errors, so either one is reported here.
  kServerNotFound = kNativeServerNotFound,
  kUnknownProcedure = 2812,
  kDatabaseNotFound = 4060,
  kRefused52000 = 52000,
  kRefused52001 = 52001,
  kRefused52005 = 52005,
};

bool IsRecognised(std::int32_t native) {
  switch (native) {
    case kServerNotFound:
    case kUnknownProcedure:
    case kDatabaseNotFound:
    case kRefused52000:
    case kRefused52001:
    case kRefused52005:
      return true;
    default:
      return false;
  }
}

// Decodes the UTF-8 sequence at text[i] and moves i past it; a broken sequence gives its first
// byte alone.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  // The lead byte sets the count of continuation bytes: 0xF0 and above three, 0xE0 two, 0xC0 one;
  // ASCII or a stray continuation byte none.
  std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // A sequence that would run past the end is cut to its lead byte, so text is never read beyond
  // its size.
  if (i + extra >= text.size()) extra = 0;
  // The mask keeps the payload bits of the lead byte. For "ą", bytes C4 85: (0xC4 & 0x1F) = 4,
  // then (4 << 6) | (0x85 & 0x3F) = 0x105.
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Upper case of the Latin letters a Polish message can hold (ASCII, Latin-1, Latin Extended-A).
char32_t ToUpperLatin(char32_t c) {
  // ASCII small letters lie 0x20 above their capitals.
  if (c >= U'a' && c <= U'z') return c - 0x20;
  // Latin-1 small letters à to þ also lie 0x20 above their capitals; 0xF7 is the division sign,
  // which has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of ÿ lies outside Latin-1, at U+0178.
  if (c == 0xFF) return 0x178;
  // In these ranges a capital is even and its small letter the next odd code point: ą U+0105 gives
  // Ą U+0104, ę U+0119 gives U+0118.
  const bool even_upper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  if (even_upper && c % 2 == 1) return c - 1;
  // Here the pairs are shifted by one: capitals are odd, small letters even, so ł U+0142 gives Ł
  // U+0141 and ż U+017C gives Ż U+017B.
  const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if (odd_upper && c % 2 == 0) return c - 1;
  return c;
}

std::u32string UpperCodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) out += ToUpperLatin(NextCodePoint(utf8, i));
  return out;
}

// Compares whole code points, so "ZOSTAŁA" matches "została", which a byte-wise tolower would not
// match on Ł and ł.
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  return UpperCodePoints(text).find(UpperCodePoints(part)) != std::u32string::npos;
}

// The escaped backslash gives one backslash between server and database; lines end with CRLF.
std::string VersionRefusedMessage(const std::string& server, const std::string& database) {
  return "Wersja aplikacji jest niekompatybilna z bazą " + server + "\\" + database + ".\r\n" +
         "Należy uruchomić instalację aplikacji.\r\n" +
         "Instalacja aplikacji odbywa się za pomocą parametru /install.";
}

// What the connection reports for a failure: its first message and every native number in order.
struct FailureReport {
  std::string message;
  std::vector<int> natives;
};

// For an OdbcError the first record's text replaces what(), which joins all records, and every
// native number is kept in order; any other exception gives what() and no numbers.
FailureReport ReportOf(const std::exception& failure) {
  FailureReport report{failure.what(), {}};
  if (const auto* odbc = dynamic_cast<const OdbcError*>(&failure)) {
    const auto& records = odbc->records();
    if (!records.empty()) report.message = records.front().message;
    for (const auto& record : records) report.natives.push_back(record.native);
  }
  return report;
}

[[noreturn]] void RaiseOpenFailure(const std::exception& failure, const std::string& server,
                                   const std::string& database, const AppPaths& paths) {
  const FailureReport report = ReportOf(failure);
  // The last recognised number in the list wins: natives {0, 4060, 52001} select 52001.
  std::int32_t recognised = kNone;
  for (int native : report.natives) {
    if (IsRecognised(native)) recognised = native;
  }
  const std::string short_message = ShortProcedureMessage(report.message);
  // A text holding this phrase goes to the user shortened, whatever native numbers come with it.
  if (ContainsIgnoringCase(report.message, "nie została poprawnie")) {
    throw std::runtime_error(short_message);
  }
  switch (recognised) {
    case kServerNotFound:
      throw std::runtime_error("Nie odnaleziono serwera " + server);
    case kDatabaseNotFound:
      throw std::runtime_error("Nie odnaleziono bazy danych " + database);
    case kRefused52000:
    case kRefused52001:
    case kRefused52005:
      throw std::runtime_error(short_message);
    default: {
      // The log may fail (a full disk): the user still gets the failure itself.
      AppendToLog(paths.ErrorLog(), ErpFailureEntry(short_message, report.natives));
      // The user gets the short message and the list of every native number, recognised or not.
      throw std::runtime_error(short_message + "\n" + NativeNumberList(report.natives));
    }
  }
}

}  // namespace

std::string BuildErpConnectionString(const std::string& server, const std::string& database) {
  return std::string("Provider=SQLOLEDB.1; Persist Security Info=True;User ID=") + kErpUser +
         ";Password=" + kErpPassword + ";Initial Catalog=" + database + ";" + "Data Source=" +
         server + ";" + "Application Name=" + kErpApplicationName + ";";
}

// Goes through OdbcConnectionString, which splits off the port and quotes each value.
std::string ErpOdbcConnectionString(const std::string& server, const std::string& database) {
  return OdbcConnectionString({server, database, kErpUser, kErpPassword, kErpApplicationName});
}

// Everything after the first '^' is kept: "PROC^Brak danych^5" becomes "Brak danych^5"; a text
// without '^' comes back whole.
std::string ShortProcedureMessage(const std::string& message) {
  const std::size_t caret = message.find('^');
  return caret == std::string::npos ? message : message.substr(caret + 1);
}

ErpConnection::ErpConnection(AppPaths paths) : paths_(std::move(paths)) {}

ErpConnection::~ErpConnection() { CloseErpDatabase(); }

bool ErpConnection::OpenErpDatabase(const std::string& server, const std::string& database,
                                    bool check_protocol) {
  if (IsOpen()) {
    // A repeated request for the same server and database is answered from the open connection,
    // without a second protocol check.
    if (current_server_ == server && current_database_ == database) return true;
    CloseErpDatabase();
  }
  try {
    Connect(server, database, check_protocol);
  } catch (const std::exception& failure) {
    // Closing before the throw means a connection made before a refused protocol check does not
    // stay open.
    CloseErpDatabase();
    RaiseOpenFailure(failure, server, database, paths_);
  }
  return true;
}

void ErpConnection::Connect(const std::string& server, const std::string& database,
                            bool check_protocol) {
  // connection_ must be set before the check, since CheckProtocolVersion reads through
  // Connection().
  connection_ = std::make_unique<OdbcConnection>(ErpOdbcConnectionString(server, database));
  current_server_ = server;
  current_database_ = database;
  if (check_protocol && !CheckProtocolVersion().accepted) {
    // Thrown inside OpenErpDatabase's try, so this refusal also closes the connection and passes
    // through RaiseOpenFailure.
    throw EWyjatek(VersionRefusedMessage(server, database), 0);
  }
}

void ErpConnection::CloseErpDatabase() noexcept {
  connection_.reset();
  current_server_.clear();
  current_database_.clear();
}

ProtocolCheck ErpConnection::CheckProtocolVersion() {
  const int version = RegisteredVersion(ApplicationId, ApplicationName);
  // Versions 5 to 6 are accepted: a database at 4 or 7, or with no row (0), is refused.
  return {version >= OldestUpgradableProtocolVersion && version <= ProtocolVersion, version};
}

int ErpConnection::RegisteredVersion(const std::string& id, const std::string& name) {
  OdbcStatement query(Connection());
  query.SetTimeout(kErpShortCommandTimeout);
  if (query.Execute(kVersionQuery, {OdbcParam::Text(id), OdbcParam::Text(name)}) &&
      query.Fetch()) {
    // A NULL WERSJA_PROTOKOLU counts as 0, like a missing row.
    return query.GetInt(0).value_or(0);
  }
  return 0;
}

LocalTime ErpConnection::GetServerTime() {
  OdbcStatement query(Connection());
  query.SetTimeout(kErpCommandTimeout);
  if (!query.Execute("select getdate()") || !query.Fetch()) {
    throw std::runtime_error("select getdate() nie zwróciło wiersza.");
  }
  const auto now = query.GetDateTime(0);
  if (!now) throw std::runtime_error("select getdate() zwróciło NULL.");
  return *now;
}

OdbcConnection& ErpConnection::Connection() {
  // A closed connection is a std::logic_error, so a caller cannot mistake it for a database error.
  if (!connection_) throw std::logic_error("Połączenie z bazą ERP jest zamknięte.");
  return *connection_;
}

}  // namespace kvx
