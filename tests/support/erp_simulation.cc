#include "support/erp_simulation.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

#include "common/date_time.h"

namespace kvx::test {
namespace {

// One catalogue entry; price is the gross unit price from which every amount in the export
// documents is derived.
struct Product {
  const char* id;
  const char* symbol;
  const char* name;
  const char* barcode;
  const char* unit;
  double price;
};

// Lines walks this table by index modulo its seven entries, so an eighth line repeats product 101.
const Product kProducts[] = {
    {"101", "CHL-ZYT", "Chleb żytni 500 g", "5901234123457", "szt", 4.29},
    {"102", "MAS-EXT", "Masło extra 200 g", "5900512300108", "szt", 7.99},
    {"103", "JAB-SZA", "Jabłka Szampion", "2000000001031", "kg", 3.49},
    {"104", "WOD-ZRD", "Woda źródlana 1,5 l", "5900541000103", "szt", 1.89},
    {"105", "KAW-ZIA", "Kawa ziarnista 500 g", "5901067402206", "szt", 32.50},
    {"106", "SMI-18", "Śmietana 18% 400 g", "5900820000219", "szt", 4.99},
    {"107", "SER-GOU", "Ser żółty gouda & edam", "2000000001079", "kg", 27.90},
};

// Only &, <, > and " are replaced, which is enough inside the double-quoted attributes built here;
// every other byte, including UTF-8 of the names, passes unchanged.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An index past the end, or a variant alternative not handled here, gives an empty string, so a
// call with too few parameters produces empty attributes instead of failing. A LocalTime becomes
// e.g. "2026-03-10T00:00:00" and a bool becomes "1" or "0".
std::string Text(const TdsRequest& call, std::size_t index) {
  if (index >= call.params.size()) return {};
  const TdsValue& value = call.params[index].value;
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* time = std::get_if<LocalTime>(&value)) {
    return FormatDateTime("yyyy-mm-ddThh:nn:ss", *time);
  }
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "1" : "0";
  return {};
}

// The leading space lets attributes be appended straight after an element name: Attribute("DATA",
// "x") gives ` DATA="x"`.
std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Escape(value) + "\"";
}

// Rounds to scale decimals, e.g. Fixed(13.5, 4) gives "13.5000" and Fixed(34.32, 2) gives "34.32".
std::string Fixed(double value, int scale) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", scale, value);
  return buffer;
}

// ID_TOWARU_CENTR is the id with a "C" prefix, e.g. "C101".
std::string ProductAttributes(const Product& p) {
  return Attribute("ID_TOWARU", p.id) + Attribute("ID_TOWARU_CENTR", std::string("C") + p.id) +
         Attribute("SYMBOL", p.symbol) + Attribute("NAZWA_TOWARU", p.name) +
         Attribute("KOD_KRESKOWY", p.barcode) + Attribute("SYMBOL_JED", p.unit);
}

// Root attributes of the daily documents: point of sale, day, list echo, owner, version.
std::string DayRoot(const char* element, const TdsRequest& call, std::size_t first,
                    const char* list_name, std::size_t list, const char* version) {
  // The start tag is left open; Document closes it. Parameter 0 is always the day, first to
  // first+2 give the point of sale, and list picks the parameter echoed under list_name.
  return std::string("<") + element + Attribute("ID_PS", Text(call, first)) +
         Attribute("NAZWA_PS", Text(call, first + 1)) +
         Attribute("LOKALIZACJA", Text(call, first + 2)) + Attribute("DATA", Text(call, 0)) +
         Attribute(list_name, Text(call, list)) +
         Attribute("IDENTYFIKATOR_WLASCICIELA", "5250001009") + Attribute("WERSJA_XML", version);
}

// The line builder gets the position i, which the callers use to make quantities grow down the
// document; products of zero or less gives an empty string.
std::string Lines(int products, const std::function<std::string(const Product&, int)>& line) {
  std::string out;
  for (int i = 0; i < products; ++i) {
    const Product& p = kProducts[i % std::size(kProducts)];
    out += "<POZ" + line(p, i) + "/>";
  }
  return out;
}

// With no lines the root closes itself ("<KVX_CENY .../>"); otherwise the lines go between the
// start and end tags.
std::string Document(const std::string& root, const char* element, const std::string& lines) {
  return lines.empty() ? root + "/>" : root + ">" + lines + "</" + element + ">";
}

// The conditions "COLUMN = 'text'" and "COLUMN = number" of a statement, by column. A column that
// is compared in any other way makes the statement one the simulation does not answer.
std::map<std::string, std::string> EqualityConditions(const std::string& text,
                                                      const std::vector<std::string>& columns) {
  std::map<std::string, std::string> conditions;
  for (const std::string& column : columns) {
    // The \b keeps a column from matching as the tail of a longer name; group 1 captures quoted
    // text and group 2 digits. This regex is case-sensitive, unlike the one below.
    const std::regex equal("\\b" + column + "\\s*=\\s*(?:'([^']*)'|(\\d+))");
    const std::regex any("\\b" + column + "\\s*(<>|!=|<|>|LIKE\\b|IN\\b|NOT\\b)",
                         std::regex::icase);
    // Other comparisons are checked first so that e.g. "NAZWA <> 'X'" throws instead of being
    // ignored; callers turn the exception into a Failure reply.
    if (std::regex_search(text, any)) {
      throw std::runtime_error("unsupported comparison of " + column);
    }
    std::smatch match;
    // Only the first equality per column is kept. For "WHERE NAZWA = 'MODUL_PAYBACK' AND WARTOSC =
    // 'T'" the map becomes {NAZWA: MODUL_PAYBACK, WARTOSC: T}.
    if (std::regex_search(text, match, equal)) {
      conditions[column] = match[1].matched ? match[1].str() : match[2].str();
    }
  }
  return conditions;
}

// Empty conditions match every row. row.at throws for a condition column the row lacks, so each
// caller builds rows that carry every column it asks about.
bool Satisfies(const std::map<std::string, std::string>& conditions,
               const std::map<std::string, std::string>& row) {
  for (const auto& [column, value] : conditions) {
    if (row.at(column) != value) return false;
  }
  return true;
}

// An error reply with number 102, state 1 and class 15 and no result sets.
TdsReply Failure(const std::string& message) {
  TdsReply reply;
  reply.errors.push_back({102, 1, 15, message, ""});
  return reply;
}

// Drops any owner or schema prefix after the last dot and uppercases, so "dbo.ie_kvx_ceny" is
// matched as "IE_KVX_CENY".
std::string Procedure(const TdsRequest& call) {
  std::string name = call.procedure;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// The FTP columns are NVarChar here, while the location import handler in the constructor types
// them VarChar.
std::vector<TdsColumn> LocationImportColumns() {
  return {{"ID_PS", TdsType::kVarChar, 20},
          {"ID_PS_PAYBACK", TdsType::kVarChar, 8},
          {"NAZWA_PS", TdsType::kVarChar, 50},
          {"LOKALIZACJA", TdsType::kVarChar, 255},
          {"LISTA_REJESTROW", TdsType::kVarChar, 2000},
          {"LISTA_MAGAZYNOW", TdsType::kVarChar, 2000},
          {"FTP_HOST", TdsType::kNVarChar, 255},
          {"FTP_UZYTKOWNIK", TdsType::kNVarChar, 255},
          {"FTP_HASLO", TdsType::kNVarChar, 255},
          {"FTP_KATALOG", TdsType::kNVarChar, 255},
          {"FTP_CZY_TRYB_PASYWNY", TdsType::kBit}};
}

// Dispatches on the normalized procedure name; a name outside the six gives an empty string.
std::string SimulatedExportDocument(const TdsRequest& call, int products) {
  const std::string procedure = Procedure(call);
  if (procedure == "IE_KVX_STANY_MAGAZYNOWE") {
    return Document(DayRoot("KVX_SM", call, 2, "MAGAZYNY", 1, "2.0"), "KVX_SM",
                    Lines(products, [](const Product& p, int i) {
                      return ProductAttributes(p) + Attribute("ILOSC", Fixed(10 + i * 3.5, 4)) +
                             Attribute("ILOSC_ZAREZERWOWANA", Fixed(i % 2, 4)) +
                             Attribute("WARTOSC", Fixed((10 + i * 3.5) * p.price * 0.8, 2));
                    }));
  }
  // Both take the point of sale from parameters 3 to 5; sales echo the registers from parameter 1
  // with version 2.0, purchases the warehouses from parameter 2 with version 2.1.
  if (procedure == "IE_KVX_SPRZEDAZ" || procedure == "IE_KVX_ZAKUPY") {
    const bool sales = procedure == "IE_KVX_SPRZEDAZ";
    const char* element = sales ? "KVX_SPRZEDAZ" : "KVX_ZAKUP";
    const std::string root = sales ? DayRoot(element, call, 3, "REJESTRY", 1, "2.0")
                                   : DayRoot(element, call, 3, "MAGAZYNY", 2, "2.1");
    return Document(root, element, Lines(products, [sales](const Product& p, int i) {
                      const double quantity = 1 + i;
                      std::string line = ProductAttributes(p) + Attribute("ILOSC", Fixed(quantity, 4));
                      if (!sales) line += Attribute("NIP_DOSTAWCY", "7770001122");
                      // Purchase amounts are 0.75 (net) and 0.81 (gross) of the shelf value. For i
                      // = 1 (butter, quantity 2), CZ_WARTOSC_N is 2 × 7.99 × 0.75 = "11.9850", and
                      // the sales-only CS_WARTOSC_B is "15.98" with CS_WARTOSC_N = 15.98 / 1.08 =
                      // "14.80".
                      line += Attribute("CZ_WARTOSC_N", Fixed(quantity * p.price * 0.75, 4)) +
                              Attribute("CZ_WARTOSC_B", Fixed(quantity * p.price * 0.81, 4));
                      if (sales) {
                        line += Attribute("CS_WARTOSC_N", Fixed(quantity * p.price / 1.08, 2)) +
                                Attribute("CS_WARTOSC_B", Fixed(quantity * p.price, 2));
                      }
                      return line;
                    }));
  }
  if (procedure == "IE_KVX_DOK_SPRZEDAZY") {
    return Document(DayRoot("KVX_DOK_SPRZED", call, 3, "REJESTRY", 1, "2.0"), "KVX_DOK_SPRZED",
                    Lines(products, [](const Product& p, int i) {
                      return Attribute("TYP_DOKUMENTU", i % 3 ? "PA" : "FS") +
                             Attribute("GODZINA", std::to_string(8 + i)) +
                             Attribute("ILOSC_DOKUMENTOW", std::to_string(3 + i)) +
                             Attribute("WARTOSC_N", Fixed(p.price * (3 + i) / 1.08, 2)) +
                             Attribute("WARTOSC_B", Fixed(p.price * (3 + i), 2));
                    }));
  }
  // Parameters 3 to 6 give ID_PS, ID_PS_PAYBACK, NAZWA_PS and LOKALIZACJA; there are at most two
  // lines whatever products is, with 15 and 30 points.
  if (procedure == "IE_KVX_PAYBACK") {
    const std::string root = std::string("<KVX_PAYBACK") + Attribute("ID_PS", Text(call, 3)) +
                             Attribute("ID_PS_PAYBACK", Text(call, 4)) +
                             Attribute("NAZWA_PS", Text(call, 5)) +
                             Attribute("LOKALIZACJA", Text(call, 6)) +
                             Attribute("DATA", Text(call, 0)) + Attribute("WERSJA_XML", "2.0");
    return Document(root, "KVX_PAYBACK", Lines(std::min(products, 2), [](const Product&, int i) {
                      return Attribute("NUMER_KARTY", "308342000012345" + std::to_string(i)) +
                             Attribute("NAZWA_FAKTURY", "PA/" + std::to_string(120 + i) + "/03/26") +
                             Attribute("NAZWA_FAKTURY_POW", "") +
                             Attribute("PUNKTY", std::to_string(15 * (i + 1))) +
                             Attribute("KOD_MARKETINGOWY", "");
                    }));
  }
  // Parameter 0 is echoed as CZY_CALOSCIOWY and parameters 1 to 3 give the point of sale.
  if (procedure == "IE_KVX_CENY") {
    const std::string root = std::string("<KVX_CENY") + Attribute("ID_PS", Text(call, 1)) +
                             Attribute("NAZWA_PS", Text(call, 2)) +
                             Attribute("LOKALIZACJA", Text(call, 3)) +
                             Attribute("CZY_CALOSCIOWY", Text(call, 0)) +
                             Attribute("WERSJA_XML", "2.0");
    return Document(root, "KVX_CENY", Lines(products, [](const Product& p, int) {
                      return Attribute("ID_TOWARU", p.id) + Attribute("SYMBOL", p.symbol) +
                             Attribute("KOD_KRESKOWY", p.barcode) + Attribute("SYMBOL_JED", p.unit) +
                             Attribute("NAZWA_TOWARU", p.name) + Attribute("CENA_B", Fixed(p.price, 2));
                    }));
  }
  return {};
}

namespace {

// Single is the constructor's one-row reply builder. KONFIG always holds MODUL_LOJALNOSC = T
// besides the optional MODUL_PAYBACK row, so a query that tests only WARTOSC = 'T' still finds a
// row and reports the module as on.
template <typename Single>
TdsReply AnswerPaybackModule(const SimulatedErpOptions& options, const TdsRequest& request,
                             const Single& single) {
  std::vector<std::map<std::string, std::string>> konfig = {
      {{"NAZWA", "MODUL_LOJALNOSC"}, {"WARTOSC", "T"}},
  };
  if (options.payback_module) {
    konfig.push_back({{"NAZWA", "MODUL_PAYBACK"}, {"WARTOSC", *options.payback_module}});
  }
  try {
    const auto conditions = EqualityConditions(request.text, {"NAZWA", "WARTOSC"});
    const bool found = std::any_of(konfig.begin(), konfig.end(),
                                   [&](const auto& row) { return Satisfies(conditions, row); });
    // The bit is true when any KONFIG row satisfies every equality in the statement.
    return single("CZY_WSPOLPRACA_Z_PAYBACK", TdsType::kBit, found);
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

// The distinct dates of the records that satisfy the conditions; BETWEEN takes the statement's
// two parameters as the first and last date.
TdsReply AnswerPaybackBacklog(const SimulatedErpOptions& options, const TdsRequest& request) {
  std::map<std::string, std::string> conditions;
  try {
    conditions = EqualityConditions(request.text, {"CZY_WYSLANO_DO_PAYBACK"});
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
  // BETWEEN is found by a case-sensitive substring search on the statement text.
  const bool between = request.text.find("BETWEEN") != std::string::npos;
  if (between && request.params.size() != 2) return Failure("BETWEEN needs two parameters");
  // A set both removes duplicate days and returns them in ascending order.
  std::set<LocalTime> dates;
  for (const SimulatedPaybackRecord& record : options.payback_records) {
    // DateOf drops the time of day, so records entered at different hours of one day give one
    // date.
    const LocalTime date = DateOf(record.entered);
    // The sent flag is compared as "1" or "0", matching a numeric condition such as
    // CZY_WYSLANO_DO_PAYBACK = 0; with no condition every record passes.
    if (!Satisfies(conditions, {{"CZY_WYSLANO_DO_PAYBACK", record.sent ? "1" : "0"}})) continue;
    if (between && (date < std::get<LocalTime>(request.params[0].value) ||
                    date > std::get<LocalTime>(request.params[1].value))) {
      continue;
    }
    dates.insert(date);
  }
  TdsReply reply;
  TdsResultSet result;
  result.columns = {{"DATA", TdsType::kDateTime}};
  // The reply always has one DATA result set, possibly with no rows.
  for (LocalTime date : dates) result.rows.push_back({date});
  reply.results.push_back(std::move(result));
  return reply;
}

// A uniqueidentifier compares by value, whatever the letter case of its text.
std::string Guid(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

using VersionRows = std::map<std::pair<std::string, std::string>, int>;

// The registration statement on the rows: ID_APLIKACJI is the key, NAZWA_APLIKACJI a VARCHAR(20).
TdsReply Register(VersionRows& rows, const TdsRequest& request) {
  // Parameter 0 must be an integer (the version), 1 the application id and 2 its name, with
  // exactly three parameters.
  const auto* version =
      request.params.empty() ? nullptr : std::get_if<std::int64_t>(&request.params[0].value);
  if (version == nullptr || request.params.size() != 3) return Failure("bad registration");
  const std::string id = Guid(Text(request, 1)), name = Text(request, 2);
  TdsReply reply;
  // An existing (id, name) row only gets its version updated.
  if (const auto row = rows.find({id, name}); row != rows.end()) {
    row->second = static_cast<int>(*version);
  } else if (std::any_of(rows.begin(), rows.end(),
                         [&](const auto& other) { return other.first.first == id; })) {
    reply.errors.push_back({2627, 1, 14,
                            "Violation of PRIMARY KEY constraint 'PK_WERSJE_PROTOKOLOW'. Cannot "
                            "insert duplicate key in object 'dbo.WERSJE_PROTOKOLOW'.",
                            ""});
  } else if (name.size() > 20) {
    // A new name longer than 20 characters is refused with SQL Server's truncation error 8152.
    reply.errors.push_back({8152, 14, 16, "String or binary data would be truncated.", ""});
  } else {
    rows[{id, name}] = static_cast<int>(*version);
  }
  return reply;
}

}  // namespace

// The mutex guards both options and versions; each handler and accessor locks it.
struct SimulatedErp::State {
  std::mutex mutex;
  SimulatedErpOptions options;
  VersionRows versions;

  // The caller must hold mutex.
  int ProtocolVersion() const {
    const auto row = versions.find({Guid(ApplicationId), ApplicationName});
    return row == versions.end() ? 0 : row->second;
  }
};

// database_ is the database that AddDatabase returns for options.database; options are moved into
// the shared state below.
SimulatedErp::SimulatedErp(TdsServer& server, SimulatedErpOptions options)
    : state_(std::make_shared<State>()), database_(server.AddDatabase(options.database)) {
  state_->options = std::move(options);
  // Version 0 means no row of this program, so ProtocolVersion then reports 0.
  if (state_->options.protocol_version != 0) {
    state_->versions[{Guid(ApplicationId), ApplicationName}] = state_->options.protocol_version;
  }
  if (state_->options.script_fingerprint) {
    state_->versions[{Guid(ScriptFingerprintId), ScriptFingerprintName}] =
        *state_->options.script_fingerprint;
  }
  // Each handler captures its own copy of the shared_ptr, so State lives as long as any registered
  // handler does.
  auto state = state_;
  // Builds a reply of one result set with one column and a single row.
  auto single = [](const char* column, TdsType type, TdsValue value) {
    TdsReply reply;
    TdsResultSet result;
    result.columns = {{column, type}};
    result.rows = {{std::move(value)}};
    reply.results.push_back(std::move(result));
    return reply;
  };
  database_
      .OnStatementContaining("SELECT WERSJA_PROTOKOLU FROM WERSJE_PROTOKOLOW",
                             [state](const TdsRequest& request) {
                               std::lock_guard lock(state->mutex);
                               TdsReply reply;
                               // The result set and its column are always present; the row is
                               // added only when a matching registration exists, so an
                               // unregistered program gets an empty result.
                               reply.results.push_back({{{"WERSJA_PROTOKOLU", TdsType::kInt}}});
                               const auto row = state->versions.find(
                                   {Guid(Text(request, 0)), Text(request, 1)});
                               if (row != state->versions.end()) {
                                 reply.results[0].rows.push_back({std::int64_t{row->second}});
                               }
                               return reply;
                             })
      .OnStatementContaining("INSERT INTO WERSJE_PROTOKOLOW",
                             [state](const TdsRequest& request) {
                               std::lock_guard lock(state->mutex);
                               return Register(state->versions, request);
                             })
      .OnStatementContaining("getdate()",
                             [state, single](const TdsRequest&) {
                               std::lock_guard lock(state->mutex);
                               // Returns the configured server_time, not the clock, so tests get a
                               // fixed time.
                               return single("", TdsType::kDateTime, state->options.server_time);
                             })
      .OnStatementContaining("FROM KONFIG",
                             [state, single](const TdsRequest& request) {
                               std::lock_guard lock(state->mutex);
                               return AnswerPaybackModule(state->options, request, single);
                             })
      .OnStatementContaining("FROM PAYBACK",
                             [state](const TdsRequest& request) {
                               std::lock_guard lock(state->mutex);
                               return AnswerPaybackBacklog(state->options, request);
                             })
      .OnProcedure("O_KVX_POBIERZ_PARAMETRY_Z_TERVO", [state](const TdsRequest&) {
        std::lock_guard lock(state->mutex);
        const SimulatedErpOptions& o = state->options;
        TdsResultSet result;
        result.columns = {{"ID_PS", TdsType::kVarChar, 20},
                          {"ID_PS_PAYBACK", TdsType::kVarChar, 8},
                          {"NAZWA_PS", TdsType::kVarChar, 50},
                          {"LOKALIZACJA", TdsType::kVarChar, 255},
                          {"LISTA_REJESTROW", TdsType::kVarChar, 2000},
                          {"LISTA_MAGAZYNOW", TdsType::kVarChar, 2000},
                          {"FTP_HOST", TdsType::kVarChar, 255},
                          {"FTP_UZYTKOWNIK", TdsType::kVarChar, 255},
                          {"FTP_HASLO", TdsType::kVarChar, 255},
                          {"FTP_KATALOG", TdsType::kVarChar, 255},
                          {"FTP_CZY_TRYB_PASYWNY", TdsType::kBit}};
        for (const SimulatedPointOfSale& p : o.points_of_sale) {
          result.rows.push_back({p.id_ps, p.id_ps_payback, p.name, p.location, p.registers,
                                 p.warehouses, o.ftp_host, o.ftp_user, o.ftp_password,
                                 o.ftp_directory, o.ftp_passive});
        }
        TdsReply reply;
        reply.results.push_back(std::move(result));
        return reply;
      });
  // The Dravo procedures read the protocol version through this callback, which takes the lock on
  // each call.
  SimulateDravoProcedures(database_, state_->options.database, state_->options.dravo, [state] {
    std::lock_guard lock(state->mutex);
    return state->ProtocolVersion();
  });
  for (const char* procedure : {"IE_KVX_STANY_MAGAZYNOWE", "IE_KVX_SPRZEDAZ", "IE_KVX_ZAKUPY",
                                "IE_KVX_DOK_SPRZEDAZY", "IE_KVX_PAYBACK", "IE_KVX_CENY"}) {
    // The product count is copied under the lock, which is released before the document is built.
    database_.OnProcedure(procedure, [state](const TdsRequest& call) {
      int products = 0;
      {
        std::lock_guard lock(state->mutex);
        products = state->options.products;
      }
      TdsReply reply;
      // The document is returned as a FOR XML result set.
      reply.results.push_back(ForXmlResult(SimulatedExportDocument(call, products)));
      return reply;
    });
  }
}

int SimulatedErp::ProtocolVersion() const {
  std::lock_guard lock(state_->mutex);
  return state_->ProtocolVersion();
}

// The id is uppercased as on insertion, while the name must match exactly.
std::optional<int> SimulatedErp::Registered(const std::string& id, const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  const auto row = state_->versions.find({Guid(id), name});
  if (row == state_->versions.end()) return std::nullopt;
  return row->second;
}

}  // namespace kvx::test
