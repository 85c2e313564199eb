/*
 * Registers TdsDatabase handlers that answer the script's Dravo procedures and the temporary-table
 * statements the client sends. Every handler goes through Guarded, which locks one shared State
 * and turns a thrown SqlError into an error reply. Per-connection Tables mirror #TMP_ZADANIA and
 * #TMP_PLIKI: the client has to create them with the exact statement text before calling
 * IE_KVX_DRAVO_ROZCZYTAJ_XML, which refills only tables that exist, and then select them.
 * BuildRequest writes the request XML. ReadAnswer turns the answer's PARAMETRY elements into table
 * rows and output values, and ReadPackage decodes the base64 of the last BINARY element.
 */
#include "support/dravo_erp_simulation.h"

#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <regex>
#include <stdexcept>

#include "support/dravo_server.h"

namespace kvx::test {
namespace {

// Statements are matched by exact text, including "\r\n" and the double space in kSelectTasks, so
// the client's text must agree byte for byte.
constexpr const char* kDropTasks =
    "IF OBJECT_ID('TEMPDB..#TMP_ZADANIA') IS NOT NULL\r\nDROP TABLE #TMP_ZADANIA";
constexpr const char* kCreateTasks =
    "CREATE TABLE #TMP_ZADANIA(TYP_DANYCH VARCHAR(100), DATA_OD DATETIME, ILOSC_DNI INT)";
constexpr const char* kSelectTasks = "SELECT  TYP_DANYCH, DATA_OD, ILOSC_DNI FROM #TMP_ZADANIA";
constexpr const char* kSelectFiles = "SELECT NAZWA_PLIKU, CRC FROM #TMP_PLIKI";
constexpr const char* kDropFiles =
    "IF OBJECT_ID('TEMPDB..#TMP_PLIKI') IS NOT NULL\r\nDROP TABLE #TMP_PLIKI";
constexpr const char* kCreateFiles =
    "CREATE TABLE #TMP_PLIKI(NAZWA_PLIKU VARCHAR(255), CRC VARCHAR(50), "
    "NAZWA_PLIKU_PO_ZMIANIE VARCHAR(1000))";

// The fields are TdsValues so a column can hold NULL.
struct Task {
  TdsValue kind, first_day, days;
};

// The temporary tables of one connection; none until created.
struct Tables {
  // The difference between nullopt and an empty vector decides between error 2714 on a second
  // CREATE and error 208 on a SELECT before CREATE.
  std::optional<std::vector<Task>> tasks;
  std::optional<std::vector<std::vector<TdsValue>>> files;
};

// One State serves every handler; connections gets an entry the first time operator[] is used with
// a connection number.
struct State {
  std::mutex mutex;
  DravoErpFacts facts;
  std::string database;
  // Called on every BuildRequest, so a test can change the protocol between calls.
  std::function<int()> protocol_version;
  std::map<int, Tables> connections;
};

// Raised inside a handler: becomes the server's error.
struct SqlError {
  std::int32_t number;
  std::string message;
};

// Every error reply carries return status -1, as the script's RETURN -1 does.
TdsReply Error(const SqlError& e) {
  TdsReply reply;
  reply.errors.push_back({e.number, 1, 16, e.message, ""});
  reply.return_status = -1;
  return reply;
}

// The error convention of the procedure script.
SqlError ProcedureError(const char* procedure, const std::string& message, int number = 50000) {
  // The error number is always 50000; `number` goes into the text after the second "^":
  // ProcedureError("P", "x", 245) gives "P^x^245".
  return {50000, std::string(procedure) + "^" + message + "^" + std::to_string(number)};
}

// An index past the end and any value that is neither a string nor an integer give nullopt;
// integers become decimal text, so protocol 6 reads as "6".
std::optional<std::string> Text(const TdsRequest& call, std::size_t i) {
  if (i >= call.params.size()) return std::nullopt;
  const TdsValue& v = call.params[i].value;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  return std::nullopt;
}

// Only spaces are trimmed; a string of spaces becomes "".
std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(' ');
  const auto last = s.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// --- IE_KVX_DRAVO_STWORZ_XML ---

TdsReply BuildRequest(State& state, const TdsRequest& call) {
  const char* name = "IE_KVX_DRAVO_STWORZ_XML";
  const auto zadanie = Text(call, 0), id = Text(call, 1), protocol = Text(call, 2),
             version = Text(call, 3), id_ps = Text(call, 4), wanted = Text(call, 5),
             platform = Text(call, 6);
  // The procedures of protocol 5 took five arguments.
  if (state.protocol_version() < 6 && call.params.size() > 5) {
    // Reached when the protocol is below 6 and more than five arguments arrive.
    throw SqlError{8144, std::string("Procedure or function ") + name +
                             " has too many arguments specified."};
  }
  // The first four arguments are required; ID_PS, the wanted version and the platform may be NULL.
  if (!zadanie || !id || !protocol || !version) {
    throw ProcedureError(name, "błędne parametry");
  }
  struct Param {
    const char* name;
    std::optional<std::string> str;
    std::optional<std::string> number;
  };
  std::vector<Param> params;
  const char* task;
  // RAP and AKT pick the parameter set; any other task code returns an empty reply with no result
  // set.
  if (*zadanie == "RAP") {
    task = "RAPORT";
    const DravoErpFacts& f = state.facts;
    std::optional<std::string> erp_version = f.version;
    // The version code is appended after a dot, and only when both parts are known.
    if (erp_version && f.version_code) *erp_version += "." + *f.version_code;
    // Only WERSJA_PROTOKOLU is written as WARTOSC_INT; the others are strings.
    params = {{"WERSJA_PROTOKOLU", std::nullopt, *protocol},
              {"NIP", f.nip, std::nullopt},
              {"WERSJA_EXE", version, std::nullopt},
              {"NAZWA_BAZY", state.database, std::nullopt},
              {"WERSJA_BAZY", erp_version, std::nullopt},
              {"STANOWISKO_IP", f.client_address, std::nullopt}};
  } else if (*zadanie == "AKT") {
    task = "AKTUALIZACJA";
    params = {{"WERSJA_PROTOKOLU", std::nullopt, *protocol},
              {"WERSJA_EXE", version, std::nullopt},
              {"WERSJA", wanted, std::nullopt},
              {"PLATFORMA", platform, std::nullopt}};
  } else {
    return {};
  }
  // KVX_ID_PS goes last, and only when an ID_PS was passed.
  if (id_ps) params.push_back({"KVX_ID_PS", id_ps, std::nullopt});
  std::string xml = "<XML_APK WERSJA_XML=\"1.0\" ID_APLIKACJI=\"" + XmlEscape(*id) +
                    "\" NAZWA_APLIKACJI=\"TervoKVXExporter\" ZADANIE=\"" + task + "\">";
  for (const Param& p : params) {
    xml += std::string("<PARAMETRY NAZWA=\"") + p.name + "\"";
    // String values are trimmed and escaped; a NULL value leaves an element with only NAZWA.
    if (p.str) xml += " WARTOSC_STR=\"" + XmlEscape(Trim(*p.str)) + "\"";
    // The number text is written without escaping.
    if (p.number) xml += " WARTOSC_INT=\"" + *p.number + "\"";
    xml += "/>";
  }
  xml += "</XML_APK>";
  TdsReply reply;
  // The reply is one result set with a single WYNIK_XML text row.
  reply.results.push_back({{{"WYNIK_XML", TdsType::kText}}, {{xml}}});
  return reply;
}

// --- the answer procedures ---

struct AnswerParam {
  std::string name;
  std::optional<std::string> str, str2, number, datetime;
};

std::optional<std::string> Attribute(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  // An absent attribute gives nullopt, while a present empty one gives "".
  if (!a) return std::nullopt;
  return std::string(a.value());
}

// Checks 1 to 5 of both answer procedures: the parameters, the document, its version and owner.
pugi::xml_node OpenAnswer(const char* procedure, const TdsRequest& call,
                          pugi::xml_document& document) {
  const auto id = Text(call, 0), xml = Text(call, 1);
  if (!id || !xml) throw ProcedureError(procedure, "błędne parametry");
  const auto parsed = document.load_string(xml->c_str());
  // A document that does not parse gives error 6602 with the parser's description.
  if (!parsed) {
    throw SqlError{6602, std::string("The error description is '") + parsed.description() + "'."};
  }
  // OPENXML(.., '/XML_STR'): another root gives no row, and comparisons with NULL are not true.
  const pugi::xml_node root = document.child("XML_STR");
  // Without an XML_STR root the empty node is returned; its child lookups find nothing, so
  // ReadAnswer sees no parameters and ReadPackage returns NULL.
  if (!root) return root;
  const auto version = Attribute(root, "WERSJA_XML");
  // Only the first 10 characters, trimmed, are compared; a missing attribute passes.
  if (version && Trim(version->substr(0, 10)) != "1.0") {
    throw ProcedureError(procedure, "błędna wersja xml");
  }
  // The database's collation compares without letter case.
  const auto owner = Attribute(root, "ID_APLIKACJI");
  // Both sides are upper-cased and only the first 50 characters of the owner count; a missing
  // owner passes.
  if (owner && Upper(Trim(owner->substr(0, 50))) != Upper(*id)) {
    throw ProcedureError(procedure, "xml z DRAVO nie jest dedykowany dla tej aplikacji");
  }
  return root;
}

// NULL stays NULL. Accepted text is at most 9 digits with an optional sign and surrounding
// whitespace; anything else raises error text 245.
TdsValue IntValue(const char* procedure, const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  static const std::regex integer(R"(\s*[-+]?\d{1,9}\s*)");
  if (!std::regex_match(*text, integer)) {
    throw ProcedureError(
        procedure,
        "Conversion failed when converting the nvarchar value '" + *text + "' to data type int.",
        245);
  }
  // std::stoll skips the leading whitespace and stops at the trailing one.
  return std::int64_t{std::stoll(*text)};
}

TdsValue DateTimeValue(const char* procedure, const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  // Accepts a date with an optional T- or space-separated time, seconds and fraction; the fraction
  // is dropped.
  static const std::regex iso(
      R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?)");
  std::smatch m;
  if (std::regex_match(*text, m, iso)) {
    // Groups that did not match read as 0, so a bare date gives midnight.
    const auto part = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
    const std::chrono::year_month_day ymd{std::chrono::year(part(1)),
                                          std::chrono::month(static_cast<unsigned>(part(2))),
                                          std::chrono::day(static_cast<unsigned>(part(3)))};
    // ymd.ok() rejects day 30 of month 2, for example, and that falls through to error 241.
    if (ymd.ok() && part(4) < 24 && part(5) < 60 && part(6) < 60) {
      return MakeLocalTime(part(1), static_cast<unsigned>(part(2)), static_cast<unsigned>(part(3)),
                           part(4), part(5), part(6));
    }
  }
  throw ProcedureError(
      procedure, "Conversion failed when converting date and/or time from character string.", 241);
}

TdsReply ReadAnswer(State& state, const TdsRequest& call) {
  const char* name = "IE_KVX_DRAVO_ROZCZYTAJ_XML";
  pugi::xml_document document;
  const pugi::xml_node root = OpenAnswer(name, call, document);
  std::vector<AnswerParam> params;
  // Elements are read in document order; a missing NAZWA becomes "".
  for (pugi::xml_node p = root.child("PARAMETRY"); p; p = p.next_sibling("PARAMETRY")) {
    params.push_back({Attribute(p, "NAZWA").value_or(""), Attribute(p, "WARTOSC_STR"),
                      Attribute(p, "WARTOSC_STR_2"), Attribute(p, "WARTOSC_INT"),
                      Attribute(p, "WARTOSC_DATETIME")});
    IntValue(name, params.back().number);  // the whole table is converted before anything is used
    DateTimeValue(name, params.back().datetime);
  }
  // Returns the last element with the wanted name, so a repeated name keeps its later value.
  const auto last = [&](const char* wanted) -> const AnswerParam* {
    const AnswerParam* found = nullptr;
    for (const AnswerParam& p : params) {
      if (p.name == wanted) found = &p;
    }
    return found;
  };
  // The number was validated in the loop above, so std::get cannot fail here.
  if (const AnswerParam* error = last("BLAD"); error && error->number) {
    throw ProcedureError(name,
                         "Blad zgłoszony przez DRAVO. Nr błędu: " +
                             std::to_string(std::get<std::int64_t>(IntValue(name, error->number))) +
                             " .\r\nKomunikat: " + error->str.value_or("") + " .");
  }
  Tables& tables = state.connections[call.connection];
  // Only existing tables are refilled; clearing first makes a second read replace the rows instead
  // of adding to them.
  if (tables.tasks) {
    tables.tasks->clear();
    for (const AnswerParam& p : params) {
      if (p.name != "KVX_EKSPORT") continue;
      // Each KVX_EKSPORT element becomes one row: WARTOSC_STR, then the converted date and the
      // converted number.
      tables.tasks->push_back({p.str ? TdsValue(*p.str) : TdsValue{},
                               DateTimeValue(name, p.datetime), IntValue(name, p.number)});
    }
  }
  if (tables.files) {
    tables.files->clear();
    for (const AnswerParam& p : params) {
      if (p.name != "PLIK") continue;
      // The third column, the renamed file name, is always NULL.
      tables.files->push_back({p.str ? TdsValue(*p.str) : TdsValue{},
                               p.str2 ? TdsValue(*p.str2) : TdsValue{}, TdsValue{}});
    }
  }
  // Outputs without their row keep the value passed in.
  TdsValue newest = call.params.size() > 2 ? call.params[2].value : TdsValue{};
  TdsValue update = call.params.size() > 3 ? call.params[3].value : TdsValue{};
  // A WERSJA element without WARTOSC_STR sets NULL rather than keeping the value passed in.
  if (const AnswerParam* p = last("WERSJA")) newest = p->str ? TdsValue(*p->str) : TdsValue{};
  if (const AnswerParam* p = last("CZY_AKTUALIZOWAC")) {
    const TdsValue n = IntValue(name, p->number);
    // Any nonzero number is true; a missing number gives NULL.
    update = std::holds_alternative<std::monostate>(n) ? TdsValue{}
                                                       : TdsValue(std::get<std::int64_t>(n) != 0);
  }
  TdsReply reply;
  reply.outputs = {{"@R_NAJNOWSZA_WERSJA", TdsType::kVarChar, newest},
                   {"@R_CZY_AKTUALIZOWAC", TdsType::kBit, update}};
  return reply;
}

// Accumulates 6 bits per character and emits a byte whenever 8 are ready: values 19 then 16 give
// 12 bits, and (19 << 6 | 16) >> 4 is byte 77. Padding and whitespace are skipped anywhere, and
// leftover bits under 8 are dropped.
std::string FromBase64(const char* procedure, std::string_view text) {
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t')
      continue;
    else
      throw ProcedureError(procedure, "Invalid base64 value", 9341);
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

TdsReply ReadPackage(const TdsRequest& call) {
  const char* name = "IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY";
  pugi::xml_document document;
  const pugi::xml_node root = OpenAnswer(name, call, document);
  TdsValue package;
  // Each BINARY element overwrites the previous one, so the last one wins. A missing attribute
  // gives NULL, and with no element the package stays TdsValue{}.
  for (pugi::xml_node b = root.child("BINARY"); b; b = b.next_sibling("BINARY")) {
    const auto base64 = Attribute(b, "WARTOSC_VARBINARY");
    package = base64 ? TdsValue(FromBase64(name, *base64)) : TdsValue{};
  }
  TdsReply reply;
  // A single row in a single BINARY column of type kVarCharMaxRaw.
  reply.results.push_back({{{"BINARY", TdsType::kVarCharMaxRaw}}, {{package}}});
  return reply;
}

TdsHandler Guarded(std::shared_ptr<State> state,
                   std::function<TdsReply(State&, const TdsRequest&)> handler) {
  return [state, handler](const TdsRequest& request) {
    // One lock runs handlers one at a time across all connections; only SqlError becomes an error
    // reply, and other exceptions pass through.
    std::lock_guard lock(state->mutex);
    try {
      return handler(*state, request);
    } catch (const SqlError& e) {
      return Error(e);
    }
  };
}

bool Exactly(const std::string& text, const char* statement) { return text == statement; }

}  // namespace

void SimulateDravoProcedures(TdsDatabase& database, const std::string& database_name,
                             DravoErpFacts facts, std::function<int()> protocol_version) {
  // The shared_ptr is copied into every handler, so the state outlives this call.
  auto state = std::make_shared<State>();
  state->facts = std::move(facts);
  state->database = database_name;
  state->protocol_version = std::move(protocol_version);
  // `on` holds the database by reference and is used only within this call; the statement pointer
  // refers to a static literal.
  const auto on = [&](const char* statement, std::function<TdsReply(State&, const TdsRequest&)> h) {
    database.OnStatement([statement](const std::string& text) { return Exactly(text, statement); },
                         Guarded(state, std::move(h)));
  };
  // A drop never fails, since the real statement is guarded by OBJECT_ID.
  on(kDropTasks, [](State& s, const TdsRequest& r) {
    s.connections[r.connection].tasks.reset();
    return TdsReply{};
  });
  on(kDropFiles, [](State& s, const TdsRequest& r) {
    s.connections[r.connection].files.reset();
    return TdsReply{};
  });
  on(kCreateTasks, [](State& s, const TdsRequest& r) -> TdsReply {
    auto& tasks = s.connections[r.connection].tasks;
    // Creating a table twice on one connection raises error 2714.
    if (tasks)
      throw SqlError{2714, "There is already an object named '#TMP_ZADANIA' in the database."};
    tasks.emplace();
    return {};
  });
  on(kCreateFiles, [](State& s, const TdsRequest& r) -> TdsReply {
    auto& files = s.connections[r.connection].files;
    if (files)
      throw SqlError{2714, "There is already an object named '#TMP_PLIKI' in the database."};
    files.emplace();
    return {};
  });
  on(kSelectTasks, [](State& s, const TdsRequest& r) {
    const auto& tasks = s.connections[r.connection].tasks;
    // Selecting before creating raises error 208.
    if (!tasks) throw SqlError{208, "Invalid object name '#TMP_ZADANIA'."};
    TdsResultSet result;
    result.columns = {{"TYP_DANYCH", TdsType::kVarChar, 100},
                      {"DATA_OD", TdsType::kDateTime},
                      {"ILOSC_DNI", TdsType::kInt}};
    for (const Task& t : *tasks) result.rows.push_back({t.kind, t.first_day, t.days});
    TdsReply reply;
    reply.results.push_back(std::move(result));
    return reply;
  });
  on(kSelectFiles, [](State& s, const TdsRequest& r) {
    const auto& files = s.connections[r.connection].files;
    if (!files) throw SqlError{208, "Invalid object name '#TMP_PLIKI'."};
    TdsResultSet result;
    result.columns = {{"NAZWA_PLIKU", TdsType::kVarChar, 255}, {"CRC", TdsType::kVarChar, 50}};
    // Only the two selected columns are returned.
    for (const auto& row : *files) result.rows.push_back({row[0], row[1]});
    TdsReply reply;
    reply.results.push_back(std::move(result));
    return reply;
  });
  // The three Dravo procedures are matched by name rather than by statement text.
  database.OnProcedure("IE_KVX_DRAVO_STWORZ_XML", Guarded(state, BuildRequest));
  database.OnProcedure("IE_KVX_DRAVO_ROZCZYTAJ_XML", Guarded(state, ReadAnswer));
  database.OnProcedure("IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY",
                       Guarded(state, [](State&, const TdsRequest& r) { return ReadPackage(r); }));
}

}  // namespace kvx::test
