/*
 * Executes SQL text or stored-procedure calls on one ODBC statement handle, then walks its result
 * sets and collects output values. Run resets the handle, binds a leading return-status marker for
 * calls and then each parameter, executes with SQLExecDirectW, and skips row-count results until a
 * result set with columns opens. Fetch, MoreResults and Drain then move through rows and sets.
 * Output values and the return status are collected only once the driver reports no further
 * results. Column values go through OdbcRow, which caches each column read in the current row.
 */
#include "erp/odbc_statement.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "erp/odbc_bound_param.h"
#include "erp/odbc_diagnostics.h"
#include "erp/odbc_row.h"
#include "common/utf16_text.h"

namespace kvx {
namespace {

// Lets the unique_ptr in State release the statement handle with SQLFreeHandle when State is
// destroyed.
struct StatementDeleter {
  void operator()(void* h) const noexcept { SQLFreeHandle(SQL_HANDLE_STMT, h); }
};

void SetQueryTimeout(SQLHSTMT stmt, std::chrono::seconds timeout) {
  // ODBC passes integer attributes in the pointer argument, so the seconds count is cast to
  // SQLULEN and then to a pointer, and SQL_IS_UINTEGER says how to read it.
  Check(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout.count())),
                       SQL_IS_UINTEGER),
        SQL_HANDLE_STMT, stmt, "SQLSetStmtAttr(QUERY_TIMEOUT)");
}

// Procedure names are the program's own; anything else in the call escape would be SQL text.
void CheckProcedureName(const std::string& name) {
  // An empty name is rejected; letters, digits and the listed punctuation pass, so a qualified,
  // bracketed name is accepted, while a space or semicolon fails. The cast to unsigned char keeps
  // isalnum defined for bytes above 127.
  const bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.[]#$@", c) != nullptr;
  });
  if (!ok) ThrowOwn("Niepoprawna nazwa procedury: " + name);
}

}  // namespace

// Holds the handle and everything one execution leaves behind, so each Run starts from Reset.
struct OdbcStatement::State {
  OdbcConnection* connection = nullptr;
  std::unique_ptr<void, StatementDeleter> stmt;
  std::chrono::seconds timeout{0};
  OdbcRow row;
  std::vector<std::unique_ptr<BoundParam>> bound;  // [0] is the return status of a call
  bool with_status = false;
  bool pending = false;  // the driver may still hold results of the last execution
  std::vector<OdbcValue> outputs;
  std::int32_t return_status = 0;

  SQLHSTMT h() const { return stmt.get(); }
  SQLRETURN Chk(SQLRETURN rc, const char* call) const {
    return Check(rc, SQL_HANDLE_STMT, h(), call);
  }

  bool Run(const std::string& sql, const std::vector<OdbcParam>& params, bool status);
  void CollectOutputs();
  void Reset();
  const OdbcCell& Read(int index) { return row.Read(h(), index); }
};

// On failure Check reports the connection's diagnostics, and stmt takes ownership only after
// allocation succeeded.
OdbcStatement::OdbcStatement(OdbcConnection& connection) : s_(std::make_unique<State>()) {
  s_->connection = &connection;
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc_, &stmt), SQL_HANDLE_DBC, connection.dbc_,
        "SQLAllocHandle(STMT)");
  s_->stmt.reset(stmt);
}

OdbcStatement::~OdbcStatement() {
  // Closes any open cursor before the unique_ptr frees the handle.
  if (s_ && s_->stmt) SQLFreeStmt(s_->h(), SQL_CLOSE);
}

void OdbcStatement::SetTimeout(std::chrono::seconds timeout) { s_->timeout = timeout; }

bool OdbcStatement::Execute(const std::string& sql, const std::vector<OdbcParam>& params) {
  return s_->Run(sql, params, false);
}

bool OdbcStatement::Call(const std::string& procedure, const std::vector<OdbcParam>& params) {
  CheckProcedureName(procedure);
  // With two parameters this builds "{? = call NAME(?, ?)}", and with none "{? = call NAME}". The
  // leading marker is bound by Run as the return status.
  std::string sql = "{? = call " + procedure;
  if (!params.empty()) {
    sql += "(";
    for (std::size_t i = 0; i < params.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
  }
  sql += "}";
  return s_->Run(sql, params, true);
}

bool OdbcStatement::HasResultSet() const noexcept { return s_->row.columns() > 0; }
int OdbcStatement::ColumnCount() const noexcept { return s_->row.columns(); }
std::int32_t OdbcStatement::ReturnStatus() const noexcept { return s_->return_status; }

// outputs is empty until CollectOutputs has run, so asking before every result was consumed
// throws.
const OdbcValue& OdbcStatement::OutputValue(std::size_t index) const {
  if (index >= s_->outputs.size()) ThrowOwn("Brak parametru " + std::to_string(index));
  return s_->outputs[index];
}

// SQL_CLOSE drops results the driver still holds from the previous run. SQL_RESET_PARAMS unbinds
// the parameter buffers before bound.clear() destroys them.
void OdbcStatement::State::Reset() {
  SQLFreeStmt(h(), SQL_CLOSE);
  SQLFreeStmt(h(), SQL_RESET_PARAMS);
  row.Close();
  bound.clear();
  outputs.clear();
  return_status = 0;
  pending = false;
}

bool OdbcStatement::State::Run(const std::string& sql, const std::vector<OdbcParam>& params,
                               bool status) {
  Reset();
  // Set on every run, so SetTimeout applies from the next Execute or Call.
  SetQueryTimeout(h(), timeout);
  with_status = status;
  if (with_status) {
    // Parameter 1 is the "?" before "= call", an output integer without value. The caller's
    // parameters follow from 2.
    auto marker = std::make_unique<BoundParam>();
    marker->param = OdbcParam::Int(std::nullopt);
    marker->param.direction = OdbcDirection::kOutput;
    bound.push_back(std::move(marker));
  }
  for (const auto& p : params) {
    auto b = std::make_unique<BoundParam>();
    b->param = p;
    bound.push_back(std::move(b));
  }
  // ODBC numbers parameters from 1. Each BoundParam sits behind a unique_ptr, so its buffer keeps
  // its address while the driver writes outputs into it.
  for (std::size_t i = 0; i < bound.size(); ++i) {
    BindParameter(h(), static_cast<SQLUSMALLINT>(i + 1), *bound[i]);
  }
  std::u16string text = Utf8ToUtf16(sql);
  // The length is in UTF-16 code units, not bytes.
  const SQLRETURN rc =
      Chk(SQLExecDirectW(h(), W(text), static_cast<SQLINTEGER>(text.size())), "SQLExecDirect");
  // No results are pending, so the bound output buffers are final and are read at once.
  if (rc == SQL_NO_DATA) {
    CollectOutputs();
    return false;
  }
  // Tells MoreResults that SQLMoreResults must still be called before outputs are known.
  pending = true;
  row.Open(h());
  // Row counts of statements before the first result set are not results the caller wants.
  while (row.columns() == 0) {
    if (Chk(SQLMoreResults(h()), "SQLMoreResults") == SQL_NO_DATA) {
      pending = false;
      CollectOutputs();
      return false;
    }
    row.Open(h());
  }
  return true;
}

bool OdbcStatement::Fetch() {
  // After a row count or Close no set is open, so the driver is not asked.
  if (s_->row.columns() == 0) return false;
  // Cached cells must be dropped before SQLFetch moves the cursor, or the previous row's values
  // would be returned.
  s_->row.Next();
  return s_->Chk(SQLFetch(s_->h()), "SQLFetch") != SQL_NO_DATA;
}

bool OdbcStatement::MoreResults() {
  // False once the driver reported no more results, whether in Run or in an earlier call.
  if (!s_->pending) return false;
  for (;;) {
    if (s_->Chk(SQLMoreResults(s_->h()), "SQLMoreResults") == SQL_NO_DATA) {
      s_->pending = false;
      // Closing sets the column count to 0, which ends the loop in Drain.
      s_->row.Close();
      s_->CollectOutputs();
      return false;
    }
    // A result with zero columns is a row count and is skipped by looping.
    s_->row.Open(s_->h());
    if (s_->row.columns() > 0) return true;
  }
}

// Each MoreResults either opens another set or closes the row, so the loop ends. After a run that
// opened no set it does nothing, because outputs were already collected.
void OdbcStatement::Drain() {
  while (HasResultSet()) MoreResults();
}

// For a call with parameters a and b, bound holds [status, a, b]; status goes to return_status (0
// unless it is an int32), and outputs becomes [a, b], so OutputValue(0) is a.
void OdbcStatement::State::CollectOutputs() {
  outputs.clear();
  for (std::size_t i = 0; i < bound.size(); ++i) {
    OdbcValue value = BoundValue(*bound[i]);
    if (with_status && i == 0) {
      const auto* status = std::get_if<std::int32_t>(&value);
      return_status = status != nullptr ? *status : 0;
    } else {
      outputs.push_back(std::move(value));
    }
  }
}

const std::string& OdbcStatement::ColumnName(int index) const { return s_->row.Name(index); }

int OdbcStatement::ColumnIndex(std::string_view name) const { return s_->row.Index(name); }

bool OdbcStatement::IsNull(int index) {
  // Reading here caches the cell, so the same column can no longer be read through ReadTextPieces
  // in this row.
  return std::holds_alternative<std::monostate>(s_->Read(index));
}

std::optional<std::int32_t> OdbcStatement::GetInt(int index) {
  return CellInt(s_->Read(index), s_->row.Name(index));
}

std::optional<bool> OdbcStatement::GetBool(int index) {
  return CellBool(s_->Read(index), s_->row.Name(index));
}

std::optional<std::string> OdbcStatement::GetText(int index) { return CellText(s_->Read(index)); }

std::optional<OdbcDateTime> OdbcStatement::GetDateTime(int index) {
  return CellDateTime(s_->Read(index), s_->row.Name(index));
}

OdbcValue OdbcStatement::GetValue(int index) { return CellValue(s_->Read(index)); }

bool OdbcStatement::ReadTextPieces(int index,
                                   const std::function<void(std::u16string_view utf16)>& sink) {
  // Bypasses the cell cache and hands the column straight to OdbcRow.
  return s_->row.ReadTextPieces(s_->h(), index, sink);
}

bool OdbcStatement::ReadBytePieces(int index,
                                   const std::function<void(std::string_view bytes)>& sink) {
  return s_->row.ReadBytePieces(s_->h(), index, sink);
}

}  // namespace kvx
