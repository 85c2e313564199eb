/*
 * Wraps the ODBC C API in OdbcConnection and OdbcStatement, converting between the program's UTF-8
 * and the driver's UTF-16, and between chrono local time and ODBC timestamps. Each call's return
 * code passes through Check, which turns a failure into an OdbcError that carries every diagnostic
 * record, with the vendor prefixes removed. A statement's State owns the handle, the bound
 * parameter buffers, the column descriptions and a cache of the current row. Run resets the State,
 * binds, executes and moves to the first result set; Fetch, MoreResults and the Get readers walk
 * the results, and CollectOutputs reads output parameters once the results are used up. Each cell
 * is read from the driver once, either whole or in pieces.
 */
#include "erp/odbc.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "erp/odbc_driver.h"
#include "erp/odbc_text.h"

namespace kvx {
namespace {

// FreeTDS's numbers for "cannot connect" and "unknown host".
constexpr std::int32_t kFreeTdsUnableToConnect = 20009;
constexpr std::int32_t kFreeTdsUnknownHost = 20013;
// The size of the one buffer a statement reuses for long text and binary reads.
constexpr std::size_t kPieceBytes = 64 * 1024;
// The longest text bound as SQL_WVARCHAR; longer texts are bound as SQL_WLONGVARCHAR.
constexpr std::size_t kMaxNVarCharChars = 4000;

// Lends the string's storage to the wide API calls; the string must outlive the call.
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Drivers and the driver manager put "[vendor][component]" in front of every message.
std::string StripVendorPrefixes(std::string message) {
  static constexpr std::array<std::string_view, 6> kVendors{
      "FreeTDS", "unixODBC", "Driver Manager", "SQL Server", "Microsoft", "ODBC "};
  // Removes bracket groups from the front while each one starts with a known vendor:
  // "[unixODBC][FreeTDS][SQL Server]Login failed" becomes "Login failed". The first other group
  // stops it, so a message that opens with brackets of its own is kept.
  while (!message.empty() && message.front() == '[') {
    const auto close = message.find(']');
    if (close == std::string::npos) break;
    const std::string_view group = std::string_view(message).substr(1, close - 1);
    const bool vendor = std::any_of(kVendors.begin(), kVendors.end(), [&](std::string_view v) {
      return group.substr(0, v.size()) == v;
    });
    if (!vendor) break;
    message.erase(0, close + 1);
  }
  return message;
}

std::vector<OdbcDiagRecord> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::vector<OdbcDiagRecord> records;
  if (handle == SQL_NULL_HANDLE) return records;
  // Records are numbered from 1; the loop ends when SQLGetDiagRecW stops succeeding after the last
  // one.
  for (SQLSMALLINT i = 1;; ++i) {
    // Five characters of SQLSTATE plus the terminator.
    std::u16string state(6, u'\0');
    std::u16string text(1024, u'\0');
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, W(state), &native, W(text),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    // A message longer than the buffer comes back cut, with SQL_SUCCESS_WITH_INFO and its full
    // length, so the record is read again into a buffer of that length plus the terminator.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<std::size_t>(length) + 1, u'\0');
      rc = SQLGetDiagRecW(handle_type, handle, i, W(state), &native, W(text),
                          static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    // length counts characters without the terminator; the min keeps a reported length larger than
    // the buffer within it.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(length), text.size()));
    state.resize(5);
    OdbcDiagRecord record;
    record.sql_state = Utf16ToUtf8(state);
    record.driver_native = native;
    // Both driver numbers become kNativeServerNotFound, so callers look for one number for an
    // unreachable server; driver_native keeps the number as reported.
    record.native = (native == kFreeTdsUnableToConnect || native == kFreeTdsUnknownHost)
                        ? kNativeServerNotFound
                        : native;
    record.message = StripVendorPrefixes(Utf16ToUtf8(text));
    records.push_back(std::move(record));
  }
  return records;
}

[[noreturn]] void ThrowOwn(const std::string& message) {
  // Errors raised by this file carry SQLSTATE HY000 and native 0, and reach callers as the same
  // OdbcError type as driver errors.
  throw OdbcError({OdbcDiagRecord{"HY000", 0, message, 0}});
}

// The one checking function: every ODBC call goes through it. Returns the code for the caller to
// tell SQL_NO_DATA and SQL_SUCCESS_WITH_INFO apart.
SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, const char* call) {
  // SQL_NO_DATA is no failure here: it marks the end of rows or results, or a statement that
  // returns nothing.
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return rc;
  auto records = ReadDiagnostics(handle_type, handle);
  // Without any record, for instance with a null handle, the error still names the call and its
  // return code.
  if (records.empty()) {
    ThrowOwn("Wywołanie " + std::string(call) + " nie powiodło się (kod ODBC " +
             std::to_string(rc) + ")");
  }
  throw OdbcError(std::move(records));
}

std::string JoinMessages(const std::vector<OdbcDiagRecord>& records) {
  std::string text;
  for (const auto& r : records) {
    if (!text.empty()) text += '\n';
    text += r.message;
  }
  return text;
}

// --- connection string ---

std::string OdbcValueText(const std::string& key, const std::string& value) {
  std::string quoted;
  // QuoteOdbcValue decides whether a value can be passed; the message names only the key, never
  // the value.
  if (!QuoteOdbcValue(value, quoted)) {
    ThrowOwn("Nie można przekazać sterownikowi wartości połączenia " + key);
  }
  return quoted;
}

// "host,port" as the program's server names have it; the driver gets the port on its own.
std::pair<std::string, std::string> SplitServer(std::string_view server) {
  // A leading "tcp:" in any case is dropped. "tcp:db01, 1433" gives {"db01", "1433"}, "db01" gives
  // {"db01", ""}, and "db01,x" throws.
  if (EqualsNoCase(server.substr(0, 4), "tcp:")) server.remove_prefix(4);
  const auto comma = server.find(',');
  if (comma == std::string_view::npos) return {std::string(Trim(server)), {}};
  const std::string_view port = Trim(server.substr(comma + 1));
  const bool digits = !port.empty() && std::all_of(port.begin(), port.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!digits) ThrowOwn("Niepoprawny port serwera: " + std::string(port));
  return {std::string(Trim(server.substr(0, comma))), std::string(port)};
}

struct StatementDeleter {
  // Frees the handle when State's unique_ptr is destroyed.
  void operator()(void* h) const noexcept { SQLFreeHandle(SQL_HANDLE_STMT, h); }
};

void SetQueryTimeout(SQLHSTMT stmt, std::chrono::seconds timeout) {
  // The seconds go as an integer in the pointer argument. State starts at 0 seconds, which ODBC
  // takes as no time-out.
  Check(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout.count())),
                       SQL_IS_UINTEGER),
        SQL_HANDLE_STMT, stmt, "SQLSetStmtAttr(QUERY_TIMEOUT)");
}

// --- date-times ---

SQL_TIMESTAMP_STRUCT ToTimestamp(OdbcDateTime t) {
  // Splits the time at midnight; ts{} leaves the fraction 0, so parts of a second are dropped.
  const auto days = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss hms{t - days};
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(static_cast<int>(ymd.year()));
  ts.month = static_cast<SQLUSMALLINT>(static_cast<unsigned>(ymd.month()));
  ts.day = static_cast<SQLUSMALLINT>(static_cast<unsigned>(ymd.day()));
  ts.hour = static_cast<SQLUSMALLINT>(hms.hours().count());
  ts.minute = static_cast<SQLUSMALLINT>(hms.minutes().count());
  ts.second = static_cast<SQLUSMALLINT>(hms.seconds().count());
  return ts;
}

// The fraction field is ignored, matching ToTimestamp.
OdbcDateTime FromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  const std::chrono::year_month_day ymd{std::chrono::year(ts.year), std::chrono::month(ts.month),
                                        std::chrono::day(ts.day)};
  return std::chrono::local_days(ymd) + std::chrono::hours(ts.hour) +
         std::chrono::minutes(ts.minute) + std::chrono::seconds(ts.second);
}

std::string FormatDateTime2(OdbcDateTime t) {
  const auto ts = ToTimestamp(t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day,
                ts.hour, ts.minute, ts.second);
  return text;
}

std::optional<OdbcDateTime> ParseDateTime(std::string_view text) {
  text = Trim(text);
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const std::string copy(text);
  // Takes a date alone (3 fields) or a date and time joined by spaces or 'T' (6 fields). A date
  // with only an hour gives 4 and is refused.
  const int n = std::sscanf(copy.c_str(), "%d-%u-%u%*[ T]%u:%u:%u", &y, &mo, &d, &h, &mi, &s);
  if (n != 3 && n != 6) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(mo),
                                        std::chrono::day(d)};
  // Calendar dates that do not exist, such as day 31 of a 30-day month, are refused, as are hours
  // above 23 and minutes or seconds above 59.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return std::chrono::local_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
         std::chrono::seconds(s);
}

// These groups decide how Read fetches a column; any other type is read as wide text.
bool IsIntegerType(SQLSMALLINT t) {
  return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT;
}
bool IsDateType(SQLSMALLINT t) {
  return t == SQL_TYPE_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_DATETIME || t == SQL_TIMESTAMP;
}

// Procedure names are the program's own; anything else in the call escape would be SQL text.
void CheckProcedureName(const std::string& name) {
  // Only letters, digits and _ . [ ] # $ @ pass: "dbo.[Zapis]" is accepted, while a name
  // containing ';', a space or a quote throws.
  const bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.[]#$@", c) != nullptr;
  });
  if (!ok) ThrowOwn("Niepoprawna nazwa procedury: " + name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

OdbcError::OdbcError(std::vector<OdbcDiagRecord> records)
    : std::runtime_error(JoinMessages(records)), records_(std::move(records)) {}

bool OdbcError::HasNative(std::int32_t native) const noexcept {
  return std::any_of(records_.begin(), records_.end(),
                     [native](const OdbcDiagRecord& r) { return r.native == native; });
}

std::string OdbcError::FirstState() const {
  return records_.empty() ? std::string() : records_.front().sql_state;
}

// The driver's keywords for host and port come first, then database, login, password and
// application. Empty values are left out, and every other value goes through OdbcValueText.
std::string OdbcConnectionString(const OdbcLogin& login) {
  const auto [host, port] = SplitServer(login.server);
  OdbcKeywords keywords = PlatformDriverKeywords(host, port);
  keywords.emplace_back("Database", login.database);
  keywords.emplace_back("UID", login.user);
  keywords.emplace_back("PWD", login.password);
  keywords.emplace_back("APP", login.application);
  std::string text;
  for (const auto& [key, value] : keywords) {
    if (!value.empty()) text += key + "=" + OdbcValueText(key, value) + ";";
  }
  return text;
}

// An empty optional leaves value as monostate, which BindParameter binds as NULL; the same holds
// for the other factories.
OdbcParam OdbcParam::Int(std::optional<std::int32_t> v) {
  OdbcParam p;
  p.type = OdbcType::kInt;
  if (v) p.value = *v;
  return p;
}

OdbcParam OdbcParam::Bit(std::optional<bool> v) {
  OdbcParam p;
  p.type = OdbcType::kBit;
  if (v) p.value = *v;
  return p;
}

OdbcParam OdbcParam::Text(std::optional<std::string> v) {
  OdbcParam p;
  p.type = OdbcType::kText;
  if (v) p.value = std::move(*v);
  return p;
}

OdbcParam OdbcParam::LongText(std::optional<std::string> v) {
  OdbcParam p = Text(std::move(v));
  p.type = OdbcType::kLongText;
  return p;
}

OdbcParam OdbcParam::DateTime(std::optional<OdbcDateTime> v) {
  OdbcParam p;
  p.type = OdbcType::kDateTime;
  if (v) p.value = *v;
  return p;
}

OdbcParam OdbcParam::Null(OdbcType type) {
  OdbcParam p;
  p.type = type;
  return p;
}

// Only on a temporary, as in OdbcParam::Int(5).InOut().
OdbcParam OdbcParam::InOut() && {
  direction = OdbcDirection::kInputOutput;
  return std::move(*this);
}

// ---------------------------------------------------------------------------------------------

class OdbcEnvironment {
 public:
  OdbcEnvironment() {
    // ODBC 3 behaviour is set on the environment before any connection handle is allocated from
    // it.
    Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, SQL_NULL_HANDLE,
          "SQLAllocHandle(ENV)");
    try {
      Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                          0),
            SQL_HANDLE_ENV, env_, "SQLSetEnvAttr(ODBC_VERSION)");
    } catch (...) {
      // A throwing constructor skips the destructor, so the handle is freed here.
      SQLFreeHandle(SQL_HANDLE_ENV, env_);
      throw;
    }
  }
  ~OdbcEnvironment() { SQLFreeHandle(SQL_HANDLE_ENV, env_); }
  OdbcEnvironment(const OdbcEnvironment&) = delete;
  OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;
  SQLHENV handle() const { return env_; }

 private:
  SQLHENV env_ = SQL_NULL_HANDLE;
};

OdbcConnection::OdbcConnection(const std::string& odbc_connection_string,
                               std::chrono::seconds login_timeout)
    : env_(std::make_shared<OdbcEnvironment>()) {
  SQLHDBC dbc = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env_->handle(), &dbc), SQL_HANDLE_ENV, env_->handle(),
        "SQLAllocHandle(DBC)");
  dbc_ = dbc;
  try {
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout.count())),
                            SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(LOGIN_TIMEOUT)");
    // The string is passed in UTF-16 with its length in characters. With SQL_DRIVER_NOPROMPT the
    // driver fails instead of asking for missing values.
    std::u16string text = Utf8ToUtf16(odbc_connection_string);
    SQLSMALLINT out_length = 0;
    Check(SQLDriverConnectW(dbc, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), nullptr,
                            0, &out_length, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
  } catch (...) {
    // Freed here because the destructor does not run; env_, already built, is released by its own
    // destructor.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw;
  }
}

OdbcConnection::~OdbcConnection() {
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

void OdbcConnection::ExecuteBatch(const std::string& sql, std::chrono::seconds timeout) {
  OdbcStatement statement(*this);
  statement.SetTimeout(timeout);
  statement.Execute(sql);
  // Consumes every result of the batch, and any error the driver reports with them, before
  // returning.
  statement.Drain();
}

void* OdbcConnection::native_handle() const noexcept { return dbc_; }

// ---------------------------------------------------------------------------------------------

namespace {

// A bound parameter: its buffer and indicator stay put until the statement ends.
struct Bound {
  // Each Bound lives behind a unique_ptr, so the addresses given to SQLBindParameter stay put as
  // the vector grows.
  OdbcParam param;
  SQLLEN indicator = 0;
  SQLINTEGER int_value = 0;
  unsigned char bit_value = 0;
  SQL_TIMESTAMP_STRUCT timestamp{};
  std::u16string text;
};

// One value of the current row, read once from the driver.
struct Cell {
  // monostate stands for NULL.
  std::variant<std::monostate, std::int64_t, bool, std::string, OdbcDateTime> value;
};

}  // namespace

struct OdbcStatement::State {
  OdbcConnection* connection = nullptr;
  std::unique_ptr<void, StatementDeleter> stmt;
  std::chrono::seconds timeout{0};
  int columns = 0;
  std::vector<std::string> names;
  std::vector<SQLSMALLINT> types;
  // The cached cell of each column of the current row, empty until read.
  std::vector<std::optional<Cell>> row;
  // Columns read in pieces this row; neither Read nor another piece read may touch them again.
  std::vector<bool> streamed;
  std::vector<std::unique_ptr<Bound>> bound;  // [0] is the return status of a call
  // When set, bound[0] is the status marker; CollectOutputs puts it into return_status and leaves
  // it out of outputs.
  bool with_status = false;
  bool pending = false;  // the driver may still hold results of the last execution
  std::vector<OdbcValue> outputs;
  std::int32_t return_status = 0;
  // Reused for every long text read, so that a row costs no allocation.
  std::u16string text_buffer = std::u16string(kPieceBytes / sizeof(char16_t), u'\0');

  SQLHSTMT h() const { return stmt.get(); }
  SQLRETURN Chk(SQLRETURN rc, const char* call) const { return Check(rc, SQL_HANDLE_STMT, h(), call); }

  bool Run(const std::string& sql, const std::vector<OdbcParam>& params, bool status);
  void OpenResultSet();
  void CollectOutputs();
  void Reset();
  Cell& Read(int index);
};

namespace {

void BindParameter(SQLHSTMT stmt, SQLUSMALLINT number, Bound& b);

}  // namespace

// The statement keeps a pointer to the connection, which must outlive it.
OdbcStatement::OdbcStatement(OdbcConnection& connection) : s_(std::make_unique<State>()) {
  s_->connection = &connection;
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc_, &stmt), SQL_HANDLE_DBC, connection.dbc_,
        "SQLAllocHandle(STMT)");
  s_->stmt.reset(stmt);
}

OdbcStatement::~OdbcStatement() {
  // Only closes the cursor; StatementDeleter frees the handle when s_ goes.
  if (s_ && s_->stmt) SQLFreeStmt(s_->h(), SQL_CLOSE);
}

void OdbcStatement::SetTimeout(std::chrono::seconds timeout) { s_->timeout = timeout; }

bool OdbcStatement::Execute(const std::string& sql, const std::vector<OdbcParam>& params) {
  return s_->Run(sql, params, false);
}

bool OdbcStatement::Call(const std::string& procedure, const std::vector<OdbcParam>& params) {
  CheckProcedureName(procedure);
  // Two parameters give "{? = call NAME(?, ?)}", none "{? = call NAME}"; the leading marker
  // receives the return status.
  std::string sql = "{? = call " + procedure;
  if (!params.empty()) {
    sql += "(";
    for (std::size_t i = 0; i < params.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
  }
  sql += "}";
  return s_->Run(sql, params, true);
}

bool OdbcStatement::HasResultSet() const noexcept { return s_->columns > 0; }
int OdbcStatement::ColumnCount() const noexcept { return s_->columns; }
std::int32_t OdbcStatement::ReturnStatus() const noexcept { return s_->return_status; }

const OdbcValue& OdbcStatement::OutputValue(std::size_t index) const {
  // Indices follow the caller's parameters, inputs included, without the status marker.
  if (index >= s_->outputs.size()) ThrowOwn("Brak parametru " + std::to_string(index));
  return s_->outputs[index];
}

void OdbcStatement::State::Reset() {
  // The cursor is closed and the parameters unbound before bound.clear() destroys the buffers the
  // driver points to.
  SQLFreeStmt(h(), SQL_CLOSE);
  SQLFreeStmt(h(), SQL_RESET_PARAMS);
  columns = 0;
  names.clear();
  types.clear();
  row.clear();
  bound.clear();
  outputs.clear();
  return_status = 0;
  pending = false;
}

bool OdbcStatement::State::Run(const std::string& sql, const std::vector<OdbcParam>& params,
                               bool status) {
  Reset();
  SetQueryTimeout(h(), timeout);
  with_status = status;
  if (with_status) {
    auto marker = std::make_unique<Bound>();
    // The status marker is an output int, bound as parameter 1 ahead of the caller's.
    marker->param = OdbcParam::Int(std::nullopt);
    marker->param.direction = OdbcDirection::kOutput;
    bound.push_back(std::move(marker));
  }
  for (const auto& p : params) {
    auto b = std::make_unique<Bound>();
    b->param = p;
    bound.push_back(std::move(b));
  }
  for (std::size_t i = 0; i < bound.size(); ++i) {
    BindParameter(h(), static_cast<SQLUSMALLINT>(i + 1), *bound[i]);
  }
  std::u16string text = Utf8ToUtf16(sql);
  const SQLRETURN rc =
      Chk(SQLExecDirectW(h(), W(text), static_cast<SQLINTEGER>(text.size())), "SQLExecDirect");
  // The statement gave no result at all, so the output parameters can be read at once.
  if (rc == SQL_NO_DATA) {
    CollectOutputs();
    return false;
  }
  // Stays true until SQLMoreResults reports the end.
  pending = true;
  OpenResultSet();
  // Row counts of statements before the first result set are not results the caller wants.
  while (columns == 0) {
    if (Chk(SQLMoreResults(h()), "SQLMoreResults") == SQL_NO_DATA) {
      pending = false;
      // Output parameters are read only after the last result, when the driver has filled them.
      CollectOutputs();
      return false;
    }
    OpenResultSet();
  }
  // True means a result set with columns is open.
  return true;
}

void OdbcStatement::State::OpenResultSet() {
  SQLSMALLINT count = 0;
  Chk(SQLNumResultCols(h(), &count), "SQLNumResultCols");
  columns = count;
  names.assign(count, {});
  types.assign(count, 0);
  row.assign(count, std::nullopt);
  streamed.assign(count, false);
  for (SQLSMALLINT i = 0; i < count; ++i) {
    std::u16string name(256, u'\0');
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Chk(SQLDescribeColW(h(), static_cast<SQLUSMALLINT>(i + 1), W(name),
                        static_cast<SQLSMALLINT>(name.size()), &name_length, &type, &size,
                        &digits, &nullable),
        "SQLDescribeCol");
    // A name longer than the buffer is cut to its 255 characters, leaving room for the terminator.
    name.resize(std::min<std::size_t>(static_cast<std::size_t>(name_length), name.size() - 1));
    names[i] = Utf16ToUtf8(name);
    types[i] = type;
  }
}

bool OdbcStatement::Fetch() {
  if (s_->columns == 0) return false;
  // Clearing the cache makes each cell of the new row be read afresh; this returns false after the
  // last row, or without a result set.
  std::fill(s_->row.begin(), s_->row.end(), std::nullopt);
  std::fill(s_->streamed.begin(), s_->streamed.end(), false);
  return s_->Chk(SQLFetch(s_->h()), "SQLFetch") != SQL_NO_DATA;
}

bool OdbcStatement::MoreResults() {
  if (!s_->pending) return false;
  for (;;) {
    if (s_->Chk(SQLMoreResults(s_->h()), "SQLMoreResults") == SQL_NO_DATA) {
      s_->pending = false;
      // columns = 0 makes HasResultSet false, which ends Drain's loop.
      s_->columns = 0;
      s_->names.clear();
      s_->CollectOutputs();
      return false;
    }
    s_->OpenResultSet();
    // Like Run, this passes over results without columns, i.e. row counts.
    if (s_->columns > 0) return true;
  }
}

void OdbcStatement::Drain() {
  while (HasResultSet()) MoreResults();
}

void OdbcStatement::State::CollectOutputs() {
  outputs.clear();
  for (std::size_t i = 0; i < bound.size(); ++i) {
    const Bound& b = *bound[i];
    OdbcValue value;
    // Input parameters are echoed as passed; output ones come from their buffers, NULL when the
    // indicator says so.
    if (b.param.direction == OdbcDirection::kInput) {
      value = b.param.value;
    } else if (b.indicator != SQL_NULL_DATA) {
      switch (b.param.type) {
        case OdbcType::kInt:
          value = static_cast<std::int32_t>(b.int_value);
          break;
        case OdbcType::kBit:
          value = b.bit_value != 0;
          break;
        case OdbcType::kDateTime:
          value = FromTimestamp(b.timestamp);
          break;
        case OdbcType::kText:
        case OdbcType::kLongText: {
          // The driver reports the full length even when it had to cut the value to the buffer.
          std::size_t units = b.text.size() - 1;
          if (b.indicator >= 0) {
            units = std::min(units, static_cast<std::size_t>(b.indicator) / sizeof(char16_t));
          }
          value = Utf16ToUtf8(std::u16string_view(b.text).substr(0, units));
          break;
        }
      }
    }
    if (with_status && i == 0) {
      const auto* status = std::get_if<std::int32_t>(&value);
      // A NULL status counts as 0.
      return_status = status != nullptr ? *status : 0;
    } else {
      outputs.push_back(std::move(value));
    }
  }
}

const std::string& OdbcStatement::ColumnName(int index) const {
  if (index < 0 || index >= s_->columns) ThrowOwn("Brak kolumny " + std::to_string(index));
  return s_->names[index];
}

int OdbcStatement::ColumnIndex(std::string_view name) const {
  for (int i = 0; i < s_->columns; ++i) {
    // Compared without ASCII case; of two columns with the same name, the first is found.
    if (EqualsNoCase(s_->names[i], name)) return i;
  }
  ThrowOwn("Brak kolumny o nazwie " + std::string(name));
}

namespace {

// Reads a wide text column in pieces of at most kPieceBytes; sink gets each piece as UTF-16.
// Returns false for NULL.
bool GetWideText(SQLHSTMT stmt, int index, std::u16string& buffer,
                 const std::function<void(std::u16string_view)>& sink) {
  // The byte count includes the terminator the driver writes after each piece.
  const SQLLEN buffer_bytes = static_cast<SQLLEN>(buffer.size() * sizeof(char16_t));
  for (bool first = true;; first = false) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = Check(SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1), SQL_C_WCHAR,
                                          W(buffer), buffer_bytes, &indicator),
                               SQL_HANDLE_STMT, stmt, "SQLGetData");
    // No data after a piece means the column is done; on the first call the value counts as
    // absent.
    if (rc == SQL_NO_DATA) return !first;
    if (indicator == SQL_NULL_DATA) return false;
    // A piece is partial when the driver has no total or the rest does not fit. With 65536 bytes,
    // a 100000-byte value gives 65534 bytes first (one unit is the terminator), then the remaining
    // 34466.
    const bool partial = indicator == SQL_NO_TOTAL || indicator >= buffer_bytes;
    const std::size_t bytes =
        partial ? static_cast<std::size_t>(buffer_bytes) - sizeof(char16_t) : static_cast<std::size_t>(indicator);
    sink(std::u16string_view(buffer).substr(0, bytes / sizeof(char16_t)));
    if (!partial) return true;
  }
}

}  // namespace

Cell& OdbcStatement::State::Read(int index) {
  if (index < 0 || index >= columns) ThrowOwn("Brak kolumny " + std::to_string(index));
  auto& slot = row[index];
  if (slot) return *slot;
  // The data of a streamed column has been consumed and cannot be read again whole.
  if (streamed[index]) {
    ThrowOwn("Kolumna " + names[index] + " została już odczytana w częściach");
  }
  Cell cell;
  const SQLSMALLINT type = types[index];
  const auto column = static_cast<SQLUSMALLINT>(index + 1);
  SQLLEN indicator = 0;
  // Integers are read as 64-bit so BIGINT fits; GetInt checks the 32-bit range later.
  if (IsIntegerType(type)) {
    SQLBIGINT v = 0;
    Chk(SQLGetData(h(), column, SQL_C_SBIGINT, &v, sizeof v, &indicator), "SQLGetData");
    if (indicator != SQL_NULL_DATA) cell.value = static_cast<std::int64_t>(v);
  } else if (type == SQL_BIT) {
    unsigned char v = 0;
    Chk(SQLGetData(h(), column, SQL_C_BIT, &v, sizeof v, &indicator), "SQLGetData");
    if (indicator != SQL_NULL_DATA) cell.value = v != 0;
  } else if (IsDateType(type)) {
    SQL_TIMESTAMP_STRUCT v{};
    Chk(SQLGetData(h(), column, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &indicator),
            "SQLGetData");
    if (indicator != SQL_NULL_DATA) cell.value = FromTimestamp(v);
  } else {
    std::u16string text;
    // text_buffer is shared by every text read of the statement.
    if (GetWideText(h(), index, text_buffer, [&](std::u16string_view piece) { text.append(piece); })) {
      cell.value = Utf16ToUtf8(text);
    }
  }
  slot = std::move(cell);
  return *slot;
}

bool OdbcStatement::IsNull(int index) {
  return std::holds_alternative<std::monostate>(s_->Read(index).value);
}

std::optional<std::int32_t> OdbcStatement::GetInt(int index) {
  const auto& v = s_->Read(index).value;
  std::int64_t n = 0;
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  // A bit counts as 0 or 1; text must be a whole decimal number after trimming ("  42 " gives 42,
  // "4x" throws); a date throws.
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    n = *i;
  } else if (const auto* b = std::get_if<bool>(&v)) {
    n = *b ? 1 : 0;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    const std::string_view t = Trim(*s);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size()) {
      ThrowOwn("Kolumna " + s_->names[index] + " nie zawiera liczby całkowitej: " + *s);
    }
  } else {
    ThrowOwn("Kolumna " + s_->names[index] + " zawiera datę i czas, a nie liczbę całkowitą");
  }
  // A value outside the 32-bit range throws instead of being cut.
  if (n < INT32_MIN || n > INT32_MAX) {
    ThrowOwn("Wartość kolumny " + s_->names[index] + " jest poza zakresem");
  }
  return static_cast<std::int32_t>(n);
}

std::optional<bool> OdbcStatement::GetBool(int index) {
  const auto& v = s_->Read(index).value;
  // A bit or the text "true"/"false" in any case is taken as it is; anything else follows GetInt,
  // where nonzero is true and text such as "yes" throws.
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) {
    const std::string_view t = Trim(*s);
    if (EqualsNoCase(t, "true")) return true;
    if (EqualsNoCase(t, "false")) return false;
  }
  const auto n = GetInt(index);
  if (!n) return std::nullopt;
  return *n != 0;
}

std::optional<std::string> OdbcStatement::GetText(int index) {
  const auto& v = s_->Read(index).value;
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  // Integers become decimal text, bits "1" or "0", and date-times "YYYY-MM-DD hh:mm:ss".
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return std::string(*b ? "1" : "0");
  return FormatDateTime2(std::get<OdbcDateTime>(v));
}

std::optional<OdbcDateTime> OdbcStatement::GetDateTime(int index) {
  const auto& v = s_->Read(index).value;
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* t = std::get_if<OdbcDateTime>(&v)) return *t;
  // Text is parsed by ParseDateTime; text it refuses, or a number, throws.
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (auto t = ParseDateTime(*s)) return t;
  }
  ThrowOwn("Kolumna " + s_->names[index] + " nie zawiera daty i czasu");
}

OdbcValue OdbcStatement::GetValue(int index) {
  const auto& v = s_->Read(index).value;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    // A 64-bit value outside the 32-bit range comes back as decimal text, so none of it is lost.
    if (*i >= INT32_MIN && *i <= INT32_MAX) return static_cast<std::int32_t>(*i);
    return std::to_string(*i);
  }
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* t = std::get_if<OdbcDateTime>(&v)) return *t;
  return std::monostate{};
}

bool OdbcStatement::ReadTextPieces(int index,
                                   const std::function<void(std::string_view utf8)>& sink) {
  if (index < 0 || index >= s_->columns) ThrowOwn("Brak kolumny " + std::to_string(index));
  if (s_->row[index] || s_->streamed[index]) {
    ThrowOwn("Kolumna " + s_->names[index] + " została już odczytana");
  }
  // Marked before reading, so the column cannot be read again this row even when sink throws.
  s_->streamed[index] = true;
  Utf16Decoder decoder;
  std::string utf8;
  // Each UTF-16 piece is fed to the decoder, Finish flushes what remains after the last one, and
  // sink receives only non-empty UTF-8.
  const bool present = GetWideText(s_->h(), index, s_->text_buffer, [&](std::u16string_view piece) {
    utf8.clear();
    decoder.Feed(piece, utf8);
    if (!utf8.empty()) sink(utf8);
  });
  utf8.clear();
  decoder.Finish(utf8);
  if (!utf8.empty()) sink(utf8);
  return present;
}

bool OdbcStatement::ReadBytePieces(int index,
                                   const std::function<void(std::string_view bytes)>& sink) {
  if (index < 0 || index >= s_->columns) ThrowOwn("Brak kolumny " + std::to_string(index));
  if (s_->row[index] || s_->streamed[index]) {
    ThrowOwn("Kolumna " + s_->names[index] + " została już odczytana");
  }
  s_->streamed[index] = true;
  // The text buffer is reused as raw bytes.
  auto* buffer = reinterpret_cast<char*>(s_->text_buffer.data());
  const auto size = static_cast<SQLLEN>(s_->text_buffer.size() * sizeof(char16_t));
  for (bool first = true;; first = false) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        s_->Chk(SQLGetData(s_->h(), static_cast<SQLUSMALLINT>(index + 1), SQL_C_BINARY, buffer,
                           size, &indicator),
                "SQLGetData");
    if (rc == SQL_NO_DATA) return !first;
    if (indicator == SQL_NULL_DATA) return false;
    // Binary pieces carry no terminator: a full buffer with more to come is a partial piece.
    const bool partial =
        rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > size);
    // With 65536 bytes, a 100000-byte value gives a full first piece of 65536 bytes, then the
    // remaining 34464.
    sink(std::string_view(buffer, static_cast<std::size_t>(partial ? size
                                                                   : std::min(indicator, size))));
    if (!partial) return true;
  }
}

namespace {

void BindParameter(SQLHSTMT stmt, SQLUSMALLINT number, Bound& b) {
  const OdbcParam& p = b.param;
  const bool is_null = std::holds_alternative<std::monostate>(p.value);
  const SQLSMALLINT io = p.direction == OdbcDirection::kInput         ? SQL_PARAM_INPUT
                         : p.direction == OdbcDirection::kInputOutput ? SQL_PARAM_INPUT_OUTPUT
                                                                      : SQL_PARAM_OUTPUT;
  // For text, the indicator is set below to the byte length.
  b.indicator = is_null ? SQL_NULL_DATA : 0;
  SQLSMALLINT c_type = 0, sql_type = 0, digits = 0;
  SQLULEN column_size = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN buffer_length = 0;
  switch (p.type) {
    case OdbcType::kInt:
      if (!is_null) b.int_value = std::get<std::int32_t>(p.value);
      c_type = SQL_C_SLONG, sql_type = SQL_INTEGER, buffer = &b.int_value;
      buffer_length = sizeof b.int_value;
      break;
    case OdbcType::kBit:
      if (!is_null) b.bit_value = std::get<bool>(p.value) ? 1 : 0;
      c_type = SQL_C_BIT, sql_type = SQL_BIT, column_size = 1, buffer = &b.bit_value;
      buffer_length = sizeof b.bit_value;
      break;
    case OdbcType::kDateTime:
      if (!is_null) b.timestamp = ToTimestamp(std::get<OdbcDateTime>(p.value));
      // Size 23 with 3 digits describes a date-time with milliseconds; ToTimestamp always leaves
      // the fraction 0.
      c_type = SQL_C_TYPE_TIMESTAMP, sql_type = SQL_TYPE_TIMESTAMP, column_size = 23, digits = 3;
      buffer = &b.timestamp;
      buffer_length = sizeof b.timestamp;
      break;
    case OdbcType::kText:
    case OdbcType::kLongText: {
      if (!is_null) b.text = Utf8ToUtf16(std::get<std::string>(p.value));
      const std::size_t chars = b.text.size();
      if (!is_null) b.indicator = static_cast<SQLLEN>(chars * sizeof(char16_t));
      // Long when asked for, or above 4000 characters even as kText.
      const bool is_long = p.type == OdbcType::kLongText || chars > kMaxNVarCharChars;
      std::size_t capacity = chars;
      // Output and in-out texts get at least max_chars of room for the value the driver writes
      // back.
      if (p.direction != OdbcDirection::kInput) capacity = std::max(chars, p.max_chars);
      // One more unit for the terminator.
      b.text.resize(capacity + 1, u'\0');
      c_type = SQL_C_WCHAR;
      sql_type = is_long ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      // Never 0, even for an empty or NULL text. A 10-character input binds as WVARCHAR(10); an
      // output with max_chars 200 and an empty value binds as WVARCHAR(200) in a 201-unit buffer;
      // 5000 characters bind as WLONGVARCHAR(5000).
      column_size = std::max<std::size_t>(1, is_long ? chars : std::min(capacity, kMaxNVarCharChars));
      buffer = b.text.data();
      buffer_length = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
      break;
    }
  }
  Check(SQLBindParameter(stmt, number, io, c_type, sql_type, column_size, digits, buffer,
                         buffer_length, &b.indicator),
        SQL_HANDLE_STMT, stmt, "SQLBindParameter");
}

}  // namespace

}  // namespace kvx
