#pragma once
// Encoding and decoding of TDS messages for the SQL Server stand-in (tds_server.h). Kept apart from
// the program's own text conversions so that a fault there cannot hide itself in the tests.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/tds_server.h"

namespace kvx::test::tds {

/// The protocol versions the stand-in acknowledges, as LOGINACK sends them (big-endian there).
enum Version : std::uint32_t {
  k71 = 0x71000001,
  k72 = 0x72090002,
  k73 = 0x730B0003,
  k74 = 0x74000004,
};

/// A request that breaks the protocol; the connection is closed.
struct ProtocolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum PacketType : std::uint8_t {
  kSqlBatch = 0x01,
  kRpc = 0x03,
  kReply = 0x04,
  kAttention = 0x06,
  kTransactionManager = 0x0E,
  kLogin7 = 0x10,
  kPrelogin = 0x12,
};

enum DoneStatus : std::uint16_t {
  kDoneFinal = 0x00,
  kDoneMore = 0x01,
  kDoneError = 0x02,
  kDoneCount = 0x10,
  kDoneAttention = 0x20,
};

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
/// Length in UTF-16 units of the UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);

/// Little-endian token writer.
class Writer {
 public:
  explicit Writer(std::uint32_t version) : version_(version) {}
  std::uint32_t version() const { return version_; }
  bool Tds72Plus() const { return version_ >= k72; }

  void U8(std::uint8_t v) { buffer_ += static_cast<char>(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void U16BigEndian(std::uint16_t v);
  void U32BigEndian(std::uint32_t v);
  void Bytes(std::string_view bytes) { buffer_.append(bytes); }
  void Utf16(std::u16string_view text);
  /// Length in characters as one byte, then UTF-16.
  void BVarChar(std::string_view utf8);
  /// Length in characters as two bytes, then UTF-16.
  void UsVarChar(std::string_view utf8);

  /// Token that starts with its own two-byte length: call EndLength with the returned mark.
  std::size_t BeginLength();
  void EndLength(std::size_t mark);

  std::string& buffer() { return buffer_; }

 private:
  std::uint32_t version_;
  std::string buffer_;
};

/// Little-endian reader over one message; reads past the end throw ProtocolError.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::string_view Bytes(std::size_t n);
  std::string Utf16(std::size_t chars);
  std::string BVarChar() { return Utf16(U8()); }
  void Skip(std::size_t n) { Bytes(n); }
  std::size_t position() const { return pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

/// The collation every text column and parameter carries: Polish_CI_AS (Windows-1250).
inline constexpr std::string_view kCollation{"\x15\x04\xD0\x00\x00", 5};

std::string PreloginReply();
/// The ENCRYPTION option of a client's PRELOGIN (0x00 offered, 0x01 required, 0x02 not supported);
/// -1 when the message carries none.
int PreloginEncryption(std::string_view payload);

/// What LOGIN7 carries.
struct Login7 {
  std::uint32_t tds_version = 0;
  std::uint32_t packet_size = 0;
  std::string host, user, password, application, server, database;
};
Login7 ParseLogin7(std::string_view payload);
/// The version to acknowledge for the client's requested one (never above it, at most 7.4).
std::uint32_t AcknowledgedVersion(std::uint32_t requested);

void WriteLoginAccepted(Writer& w, const std::string& database, std::uint32_t packet_size);
void WriteError(Writer& w, const TdsError& error);
void WriteDone(Writer& w, std::uint8_t token, std::uint16_t status, std::uint64_t rows);
void WriteColumnMetadata(Writer& w, const std::vector<TdsColumn>& columns);
void WriteRow(Writer& w, const std::vector<TdsColumn>& columns, const std::vector<TdsValue>& row);
/// A row of one NTEXT column.
void WriteNTextRow(Writer& w, std::u16string_view text);
void WriteReturnStatus(Writer& w, std::int32_t status);
void WriteReturnValue(Writer& w, std::uint16_t ordinal, const TdsOutput& output);

inline constexpr std::uint8_t kDone = 0xFD;
inline constexpr std::uint8_t kDoneProc = 0xFE;
inline constexpr std::uint8_t kDoneInProc = 0xFF;

/// Text of a SQL batch (ALL_HEADERS skipped for 7.2+).
std::string ParseSqlBatch(std::string_view payload, std::uint32_t version);

/// An RPC: the procedure's name (ProcIDs turned into their names) and its parameters.
struct Rpc {
  std::string name;
  std::vector<TdsParam> params;
};
Rpc ParseRpc(std::string_view payload, std::uint32_t version);

/// Byte length of text without an incomplete character at its end.
std::size_t WholeUtf8Length(std::string_view text);

}  // namespace kvx::test::tds
