#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/date_time.h"

namespace kvx::test {

/// A value in a request or a reply. monostate is NULL; text is UTF-8; a UNIQUEIDENTIFIER is its
/// 36-character text.
using TdsValue = std::variant<std::monostate, std::int64_t, bool, std::string, LocalTime>;

/// Column and output-value types the stand-in can send.
enum class TdsType {
  kInt,
  kBit,
  kDateTime,
  kUniqueIdentifier,
  kVarChar,       ///< bytes in the Windows-1250 code page (Polish_CI_AS)
  kNVarChar,
  kNVarCharMax,   ///< PLP; TDS 7.2 and later
  kNText,
  kText,          ///< Windows-1250 bytes, like kVarChar
  /// VARCHAR(MAX) whose value is sent byte for byte, as a CAST of VARBINARY gives it (TEXT before
  /// TDS 7.2).
  kVarCharMaxRaw,
};

struct TdsColumn {
  std::string name;
  TdsType type = TdsType::kNVarChar;
  /// Declared length in characters for kVarChar/kNVarChar (longer values are cut, as the server does).
  int size = 4000;
};

/// One result set. Rows come from `rows` or, when set, from `next_row`, which fills one row and
/// returns false after the last, so that huge results need no memory; or, for a result of one NTEXT
/// column, from `next_text_row`, which gives each row's text as UTF-16 (the view lasts until the
/// next call), so that huge documents cost no conversion either.
struct TdsResultSet {
  std::vector<TdsColumn> columns;
  std::vector<std::vector<TdsValue>> rows;
  std::function<bool(std::vector<TdsValue>& row)> next_row;
  std::function<bool(std::u16string_view& text)> next_text_row;
};

/// An ERROR (or, with cls <= 10, INFO) message of the server.
struct TdsError {
  std::int32_t number = 50000;
  std::uint8_t state = 1;
  std::uint8_t cls = 16;
  std::string message;
  std::string procedure;  ///< the procedure named in the message, empty for batches
};

/// An output parameter sent back as RETURNVALUE. FreeTDS assigns them to the caller's output
/// parameters in order, so send one per output parameter of the call, in order.
struct TdsOutput {
  std::string name;  ///< e.g. "@WYNIK"
  TdsType type = TdsType::kInt;
  TdsValue value;
};

/// What a handler answers.
struct TdsReply {
  std::vector<TdsResultSet> results;
  /// Messages sent after the results. An error with cls > 10 marks the reply failed.
  std::vector<TdsError> errors;
  /// Procedure calls: the RETURNSTATUS (SQL Server always sends one; 0 by default).
  std::int32_t return_status = 0;
  std::vector<TdsOutput> outputs;
  /// Rows-affected count reported by the final DONE; none by default.
  std::optional<std::uint64_t> row_count;

  /// Fault: the connection is closed after this many rows of the whole reply were sent.
  std::optional<std::uint64_t> drop_after_rows;
  /// Fault: the reply starts only after this pause. An attention from the client during the pause
  /// cancels the reply (answered DONE with ATTN), as a server cancels a running query.
  std::chrono::milliseconds delay{0};
};

/// One parameter of an RPC as decoded.
struct TdsParam {
  std::string name;  ///< empty for positional parameters
  TdsValue value;
  bool output = false;      ///< the call passed it by reference (input/output)
  std::uint8_t type = 0;    ///< TDS type byte as sent (0x26 INT, 0xE7 NVARCHAR, ...)
};

/// One login as the server saw it.
struct TdsLogin {
  int connection = 0;  ///< numbered from 1 in order of acceptance
  std::string user;
  std::string password;  ///< decoded
  std::string database;
  std::string application;
  std::string host;
  std::uint32_t tds_version = 0;  ///< as sent, e.g. 0x74000004
  /// The client's PRELOGIN ENCRYPTION byte (0x00 offered, 0x01 required, 0x02 not supported); the
  /// stand-in always answers that it supports none.
  int prelogin_encryption = -1;
  /// The packet size LOGIN7 asked for (0: the server's choice); the stand-in agrees to any size
  /// from 512 to 32767, as SQL Server does, and sends its replies in packets of that size.
  std::uint32_t packet_size = 0;
  bool accepted = false;
};

/// One request as the server saw it.
struct TdsRequest {
  enum class Kind { kBatch, kProcedure, kExecuteSql };
  Kind kind = Kind::kBatch;
  int connection = 0;
  std::string database;  ///< the connection's login database
  std::string user;
  std::string application;
  /// Batch text, or the statement of sp_executesql with "?" rewritten by the driver to @P1, @P2, ...
  std::string text;
  /// Procedure name as sent by the client (e.g. "dbo.IE_KVX_CENY"); empty for batches and
  /// sp_executesql.
  std::string procedure;
  /// Procedure parameters, or the values of sp_executesql (without @stmt and @params).
  std::vector<TdsParam> params;
};

using TdsHandler = std::function<TdsReply(const TdsRequest&)>;

/// Text of the error SQL Server gives for an unknown procedure (2812).
std::string UnknownProcedureMessage(std::string_view name);

/// The FOR XML result exactly as SQL Server sends it: one NTEXT column named
/// "XML_F52E2B61-18A1-11d1-B105-00805F49916B", the UTF-8 document cut into rows of at most 2033
/// UTF-16 characters. An empty document gives no rows.
TdsResultSet ForXmlResult(std::string_view utf8_document);
/// The same from a generator: next_piece appends the next UTF-8 piece (of any size, characters may
/// be split between pieces) and returns false when the document is complete.
TdsResultSet ForXmlResult(std::function<bool(std::string& piece)> next_piece);
/// The same from a generator of UTF-16 pieces (surrogate pairs may be split between pieces), for
/// documents encoded once and sent many times.
TdsResultSet ForXmlResultUtf16(std::function<bool(std::u16string& piece)> next_piece);
/// The name of the FOR XML column.
inline constexpr const char* kForXmlColumn = "XML_F52E2B61-18A1-11d1-B105-00805F49916B";

class TdsDatabase;

/// A SQL Server stand-in speaking TDS 7.1 to 7.4 on 127.0.0.1 at an OS-chosen port, enough for the
/// FreeTDS ODBC driver and tsql. Each connection runs on its own thread. Logins succeed for any user
/// and password into a database that was added; others are refused with 4060 and 18456. A procedure
/// without handler is answered with error 2812; a batch or statement without handler succeeds with
/// no result. Handlers run on the connection's thread: guard shared state with a mutex. Stops and
/// joins every thread in the destructor.
class TdsServer {
 public:
  TdsServer();
  ~TdsServer();
  TdsServer(const TdsServer&) = delete;
  TdsServer& operator=(const TdsServer&) = delete;

  std::uint16_t port() const noexcept;
  /// "127.0.0.1,PORT", the program's server name form for the stand-in.
  std::string DataSource() const;

  /// Adds a database (or returns the one added before); names compare without letter case.
  TdsDatabase& AddDatabase(const std::string& name);
  /// Handlers for every database (asked after the database's own).
  TdsDatabase& AllDatabases();

  /// Copies of everything recorded so far, in order.
  std::vector<TdsLogin> Logins() const;
  std::vector<TdsRequest> Requests() const;
  /// Requests that called the procedure (name compared as in OnProcedure).
  std::vector<TdsRequest> CallsOf(std::string_view procedure) const;
  void ClearRecords();

  /// Number of connections open right now.
  int OpenConnections() const;

  struct Impl;  ///< defined in tds_server.cc

 private:
  std::unique_ptr<Impl> impl_;
};

/// Handlers of one database, kept in the server. Lookups first ask the database, then the server.
class TdsDatabase {
 public:
  /// Handles calls of a procedure. Names compare without regard to letter case, with a schema prefix
  /// and brackets removed ("[dbo].[p]" matches "P").
  TdsDatabase& OnProcedure(std::string name, TdsHandler handler);
  /// Handles batches and sp_executesql statements for which match returns true; the first handler
  /// added wins.
  TdsDatabase& OnStatement(std::function<bool(const std::string& text)> match, TdsHandler handler);
  /// OnStatement for texts containing the substring (ASCII letters compared without case).
  TdsDatabase& OnStatementContaining(std::string substring, TdsHandler handler);

 private:
  friend class TdsServer;
  friend struct TdsServer::Impl;
  struct Entry;
  explicit TdsDatabase(std::mutex& mutex) : mutex_(mutex) {}
  std::mutex& mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace kvx::test
