// The ODBC layer through the real FreeTDS driver against the SQL Server stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "erp/odbc.h"
#include "support/tds_protocol.h"
#include "support/tds_server.h"

namespace kvx {
namespace {

using test::ForXmlResult;
using test::TdsColumn;
using test::TdsReply;
using test::TdsRequest;
using test::TdsResultSet;
using test::TdsServer;
using test::TdsType;
using test::TdsValue;
using ::testing::ElementsAre;
using ::testing::Field;

// Polish letters in both cases, multi-byte in UTF-8, to show text passes the driver unchanged.
const std::string kPolish = "Zażółć gęślą jaźń ŁÓŚŻ ł Ś Ż";

// Built on local_days, so the value has no time zone; At(2024, 2, 29, 23, 59, 58) is two seconds
// before midnight on a leap day.
LocalTime At(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return std::chrono::local_days(std::chrono::year(y) / m / d) + std::chrono::hours(h) +
         std::chrono::minutes(mi) + std::chrono::seconds(s);
}

OdbcLogin Login(const std::string& server, const std::string& database) {
  return {server, database, "Kasia7352", "4820573916284", "TervoExporter"};
}

class OdbcDriverTest : public ::testing::Test {
 protected:
  // Each test connects with a five-second timeout through a fresh connection string.
  std::unique_ptr<OdbcConnection> Connect(const std::string& database = "ERP") {
    return std::make_unique<OdbcConnection>(
        OdbcConnectionString(Login(server_.DataSource(), database)), std::chrono::seconds(5));
  }

  TdsServer server_;
  // Added in the member initialiser, after server_ by declaration order; tests script their
  // handlers on it.
  test::TdsDatabase& erp_ = server_.AddDatabase("ERP");
};

TEST_F(OdbcDriverTest, LoginCarriesTheConnectionProperties) {
  // Semicolon, closing brace and a Polish letter in one name: the login must still carry it whole.
  server_.AddDatabase("Baza;Ś}1");
  Connect("Baza;Ś}1");
  const auto logins = server_.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].accepted);
  EXPECT_EQ(logins[0].user, "Kasia7352");
  EXPECT_EQ(logins[0].password, "4820573916284");
  EXPECT_EQ(logins[0].database, "Baza;Ś}1");
  EXPECT_EQ(logins[0].application, "TervoExporter");
  EXPECT_EQ(logins[0].tds_version, 0x74000004u);
  // Encryption offered to the server, and the login goes on in clear when it has none.
  EXPECT_EQ(logins[0].prelogin_encryption, 0x00);
  EXPECT_EQ(logins[0].packet_size, 32767u);
}

// The driver keeps the server's records in order, and what() begins with the first one's message.
TEST_F(OdbcDriverTest, UnknownDatabaseReportsTheServerRecordsInOrder) {
  try {
    Connect("NIE_MA");
    FAIL() << "connected";
  } catch (const OdbcError& e) {
    ASSERT_GE(e.records().size(), 2u);
    EXPECT_EQ(e.records()[0].native, 18456);
    EXPECT_EQ(e.records()[0].message, "Login failed for user 'Kasia7352'.");
    EXPECT_EQ(e.records()[1].native, 4060);
    EXPECT_EQ(e.records()[1].message,
              "Cannot open database \"NIE_MA\" requested by the login. The login failed.");
    EXPECT_THAT(std::string(e.what()), ::testing::StartsWith("Login failed for user"));
  }
}

// Binding to port 0 lets the system pick a free port; after reading it back and closing the
// socket, connections there are refused.
TEST_F(OdbcDriverTest, UnreachableServerCarriesNative17) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(s);  // nobody listens on this port now
  const std::string source = "127.0.0.1," + std::to_string(ntohs(a.sin_port));
  try {
    OdbcConnection(OdbcConnectionString(Login(source, "ERP")), std::chrono::seconds(5));
    FAIL() << "connected";
  } catch (const OdbcError& e) {
    EXPECT_TRUE(e.HasNative(kNativeServerNotFound)) << e.what();
    const auto it = std::find_if(e.records().begin(), e.records().end(),
                                 [](const OdbcDiagRecord& r) { return r.native == 17; });
    ASSERT_NE(it, e.records().end());
    // The record carrying native 17 must also carry driver_native 20009.
    EXPECT_EQ(it->driver_native, 20009);
  }
}

// The batch is sent as raw text; the statement's ? markers reach the server as @P1 to @P3 with
// typed values, and Null(kText) as a null.
TEST_F(OdbcDriverTest, BatchAndParameterisedQueryArriveIntact) {
  auto db = Connect();
  db->ExecuteBatch("update T set N = N'" + kPolish + "'");
  OdbcStatement st(*db);
  erp_.OnStatementContaining("from WERSJE", [](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back(TdsResultSet{{{"WERSJA_PROTOKOLU", TdsType::kInt}}, {{std::int64_t{5}}}, {}});
    return reply;
  });
  ASSERT_TRUE(st.Execute("select WERSJA_PROTOKOLU from WERSJE where A = ? and B = ? and C = ?",
                         {OdbcParam::Text(kPolish), OdbcParam::Int(7), OdbcParam::Null(OdbcType::kText)}));
  ASSERT_TRUE(st.Fetch());
  // Column lookup by name ignores case: "wersja_protokolu" finds WERSJA_PROTOKOLU.
  EXPECT_EQ(st.GetInt("wersja_protokolu"), 5);
  EXPECT_FALSE(st.Fetch());
  EXPECT_FALSE(st.MoreResults());

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, TdsRequest::Kind::kBatch);
  EXPECT_EQ(requests[0].text, "update T set N = N'" + kPolish + "'");
  EXPECT_EQ(requests[1].kind, TdsRequest::Kind::kExecuteSql);
  EXPECT_THAT(requests[1].text, ::testing::HasSubstr("A = @P1 and B = @P2 and C = @P3"));
  EXPECT_THAT(requests[1].params,
              ElementsAre(Field(&test::TdsParam::value, TdsValue(kPolish)),
                          Field(&test::TdsParam::value, TdsValue(std::int64_t{7})),
                          Field(&test::TdsParam::value, TdsValue())));
}

TEST_F(OdbcDriverTest, ReadsEveryColumnTypeByIndexAndName) {
  const LocalTime moment = At(2014, 3, 5, 6, 30, 7);
  erp_.OnStatementContaining("select", [&](const TdsRequest&) {
    TdsResultSet set;
    set.columns = {{"I", TdsType::kInt},       {"B", TdsType::kBit},
                   {"D", TdsType::kDateTime},  {"G", TdsType::kUniqueIdentifier},
                   {"V", TdsType::kVarChar, 50}, {"N", TdsType::kNVarChar, 50},
                   {"M", TdsType::kNVarCharMax}, {"T", TdsType::kNText}};
    set.rows.push_back({std::int64_t{-12}, true, moment,
                        std::string("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), kPolish, kPolish,
                        kPolish, kPolish});
    // Eight default TdsValue entries make a row of nulls.
    set.rows.push_back(std::vector<TdsValue>(8));
    TdsReply reply;
    reply.results.push_back(set);
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  ASSERT_TRUE(st.Execute("select *"));
  ASSERT_EQ(st.ColumnCount(), 8);
  EXPECT_EQ(st.ColumnName(3), "G");
  ASSERT_TRUE(st.Fetch());
  EXPECT_EQ(st.GetInt(0), -12);
  // GetText on an int column gives its decimal text.
  EXPECT_EQ(st.GetText("I"), "-12");
  EXPECT_EQ(st.GetBool("b"), true);
  EXPECT_EQ(st.GetDateTime("D"), moment);
  EXPECT_EQ(st.GetText("G"), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  for (const char* name : {"V", "N", "M", "T"}) EXPECT_EQ(st.GetText(name), kPolish) << name;
  ASSERT_TRUE(st.Fetch());
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(st.IsNull(i)) << i;
  // Getters return nullopt for a null instead of throwing.
  EXPECT_EQ(st.GetInt(0), std::nullopt);
  EXPECT_EQ(st.GetText(7), std::nullopt);
  EXPECT_FALSE(st.Fetch());
  EXPECT_THROW(st.ColumnIndex("brak"), OdbcError);
}

TEST_F(OdbcDriverTest, ProcedureCallWithStatusOutputsAndNulls) {
  erp_.OnProcedure("IE_KVX_TEST", [](const TdsRequest& r) {
    TdsReply reply;
    reply.return_status = 3;
    // params[1] is the first InOut parameter; the reply echoes it with letters appended.
    const auto& text = std::get<std::string>(r.params[1].value);
    reply.outputs = {{"@WYNIK", TdsType::kNVarChar, text + " ŁŚŻ"}, {"@ILE", TdsType::kInt, TdsValue()}};
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  // Call returns false: the procedure sends only status and outputs, no result set.
  EXPECT_FALSE(st.Call("dbo.IE_KVX_TEST",
                       {OdbcParam::DateTime(At(2024, 2, 29, 23, 59, 58)),
                        OdbcParam::Text(kPolish).InOut(), OdbcParam::Int(41).InOut(),
                        OdbcParam::Bit(true), OdbcParam::Null(OdbcType::kDateTime),
                        OdbcParam::Null(OdbcType::kInt), OdbcParam::Bit(std::nullopt)}));
  EXPECT_EQ(st.ReturnStatus(), 3);
  // OutputValue counts parameters from zero: 1 is the echoed text, 2 the int returned null, 3 an
  // input-only bit that reads back as passed.
  EXPECT_EQ(st.OutputValue(1), OdbcValue(kPolish + " ŁŚŻ"));
  EXPECT_EQ(st.OutputValue(2), OdbcValue());
  EXPECT_EQ(st.OutputValue(3), OdbcValue(true));

  // The lookup ignores case, and the recorded name keeps the schema prefix as sent.
  const auto calls = server_.CallsOf("ie_kvx_test");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].procedure, "dbo.IE_KVX_TEST");
  std::vector<TdsValue> values;
  for (const auto& p : calls[0].params) values.push_back(p.value);
  EXPECT_THAT(values, ElementsAre(TdsValue(At(2024, 2, 29, 23, 59, 58)), TdsValue(kPolish),
                                  TdsValue(std::int64_t{41}), TdsValue(true), TdsValue(),
                                  TdsValue(), TdsValue()));
  EXPECT_TRUE(calls[0].params[1].output);
  EXPECT_FALSE(calls[0].params[0].output);
}

// A raised error and an unknown procedure each give one record with SQLSTATE 42000, and what() is
// the server text unchanged.
TEST_F(OdbcDriverTest, ProcedureErrorsCarryNumberAndText) {
  erp_.OnProcedure("IE_KVX_SPRZEDAZ", [](const TdsRequest&) {
    TdsReply reply;
    reply.errors.push_back({50000, 1, 16, "IE_KVX_SPRZEDAZ^błędne parametry^0", ""});
    return reply;
  });
  auto db = Connect();
  struct Case {
    const char* procedure;
    std::int32_t native;
    const char* message;
  };
  for (const Case& c : {Case{"IE_KVX_SPRZEDAZ", 50000, "IE_KVX_SPRZEDAZ^błędne parametry^0"},
                        Case{"IE_KVX_BRAK", 2812, "Could not find stored procedure 'IE_KVX_BRAK'."}}) {
    SCOPED_TRACE(c.procedure);
    OdbcStatement st(*db);
    try {
      st.Call(c.procedure, {OdbcParam::Int(1)});
      ADD_FAILURE() << "no error";
    } catch (const OdbcError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.records().size(), 1u);
      for (const auto& record : e.records()) {
        EXPECT_EQ(record.native, c.native);
        EXPECT_EQ(record.sql_state, "42000");
      }
    }
  }
}

// What the program itself refuses about a statement's use reads in Polish and names the column.
TEST_F(OdbcDriverTest, MisuseIsRefusedInPolish) {
  erp_.OnStatementContaining("select", [](const TdsRequest&) {
    TdsResultSet set;
    set.columns = {{"I", TdsType::kInt}, {"V", TdsType::kNVarChar, 20},
                   {"W", TdsType::kNVarChar, 20}, {"D", TdsType::kDateTime}};
    set.rows.push_back(
        {std::int64_t{1}, std::string("x"), std::string("99999999999"), At(2014, 3, 5)});
    TdsReply reply;
    reply.results.push_back(set);
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  ASSERT_TRUE(st.Execute("select"));
  ASSERT_TRUE(st.Fetch());
  struct Case {
    const char* message;
    std::function<void()> misuse;
  };
  // Cases run in order: the sixth expects V already read because the first case's GetInt("V")
  // consumed it; the last is refused before anything is sent.
  const Case cases[] = {
      {"Kolumna V nie zawiera liczby całkowitej: x", [&] { st.GetInt("V"); }},
      {"Wartość kolumny W jest poza zakresem", [&] { st.GetInt("W"); }},
      {"Kolumna D zawiera datę i czas, a nie liczbę całkowitą", [&] { st.GetInt("D"); }},
      {"Kolumna I nie zawiera daty i czasu", [&] { st.GetDateTime("I"); }},
      {"Brak kolumny o nazwie BRAK", [&] { st.ColumnIndex("BRAK"); }},
      {"Kolumna V została już odczytana",
       [&] { st.ReadTextPieces(1, [](std::u16string_view) {}); }},
      {"Niepoprawna nazwa procedury: bad name;drop",
       [&] { OdbcStatement(*db).Call("bad name;drop", {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.misuse();
      ADD_FAILURE() << "no error";
    } catch (const OdbcError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Two result sets then a status, and a reply whose error follows its rows.
TEST_F(OdbcDriverTest, SeveralResultSetsAndAnErrorAfterTheRows) {
  erp_.OnProcedure("P", [](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back({{{"A", TdsType::kInt}}, {{std::int64_t{1}}, {std::int64_t{2}}}, {}});
    reply.results.push_back({{{"B", TdsType::kNVarChar, 10}}, {{std::string("ż")}}, {}});
    reply.return_status = 9;
    return reply;
  });
  erp_.OnStatementContaining("fails late", [](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back({{{"A", TdsType::kInt}}, {{std::int64_t{1}}}, {}});
    reply.errors.push_back({547, 0, 16, "konflikt", ""});
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  ASSERT_TRUE(st.Call("P", {}));
  EXPECT_EQ(st.ColumnName(0), "A");
  ASSERT_TRUE(st.Fetch());  // the second row is skipped by MoreResults
  ASSERT_TRUE(st.MoreResults());
  ASSERT_TRUE(st.Fetch());
  EXPECT_EQ(st.GetText("B"), "ż");
  EXPECT_FALSE(st.MoreResults());
  // The status is read once MoreResults has reported the end.
  EXPECT_EQ(st.ReturnStatus(), 9);

  // The same statement is reused for an Execute after the finished Call.
  ASSERT_TRUE(st.Execute("select fails late"));
  ASSERT_TRUE(st.Fetch());
  EXPECT_EQ(st.GetInt(0), 1);
  EXPECT_FALSE(st.Fetch());
  // The error sent after the rows surfaces only when MoreResults moves past them.
  try {
    st.MoreResults();
    ADD_FAILURE() << "no error";
  } catch (const OdbcError& e) {
    EXPECT_TRUE(e.HasNative(547));
  }
}

TEST_F(OdbcDriverTest, LongTextParametersArriveWhole) {
  std::string received;
  erp_.OnProcedure("ZAPISZ", [&](const TdsRequest& r) {
    received = std::get<std::string>(r.params[0].value);
    return TdsReply{};
  });
  auto db = Connect();
  for (const std::size_t chars : {std::size_t{2000}, std::size_t{4001}, std::size_t{9000}}) {
    std::string text;
    // Stops once the byte size reaches chars * 2, e.g. 4000 bytes for 2000, mixing "ł" with "ab".
    for (std::size_t i = 0; text.size() < chars * 2; ++i) text += (i % 7 == 0) ? "ł" : "ab";
    text = text.substr(0, text.size());  // mixed one- and two-byte characters
    OdbcStatement st(*db);
    // Both Text and LongText bindings must deliver the same whole value.
    st.Call("ZAPISZ", {OdbcParam::Text(text)});
    EXPECT_EQ(received, text) << chars;
    OdbcStatement lst(*db);
    lst.Call("ZAPISZ", {OdbcParam::LongText(text)});
    EXPECT_EQ(received, text) << chars;
  }
}

// A document whose Polish letters fall on the 2033-character row boundaries.
std::string PolishDocument(std::size_t rows) {
  // units counts characters and starts at 6, the length of "<DANE>"; "Ś" goes where units % 2033
  // is 2032 or 0, on both sides of each boundary.
  std::string doc = "<DANE>";
  std::size_t units = 6;
  while (units < rows * 2033) {
    doc += (units % 2033 == 2032 || units % 2033 == 0) ? "Ś" : (units % 5 == 0 ? "ł" : "x");
    ++units;
  }
  return doc + "</DANE>";
}

// Large enough to span several packets of the negotiated 32767 bytes, rows crossing their edges.
TEST_F(OdbcDriverTest, ForXmlRowsRebuildTheDocument) {
  // 40 × 2033 characters then "</DANE>", so the rows expected below are 40 full ones plus the
  // tail.
  const std::string doc = PolishDocument(40);
  erp_.OnProcedure("IE_KVX_CENY", [&](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back(ForXmlResult(doc));
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  ASSERT_TRUE(st.Call("IE_KVX_CENY", {}));
  EXPECT_EQ(st.ColumnName(0), test::kForXmlColumn);
  std::u16string rebuilt;
  int rows = 0;
  while (st.Fetch()) {
    ++rows;
    // Pieces arrive as UTF-16 and are appended in order across rows.
    st.ReadTextPieces(0, [&](std::u16string_view piece) { rebuilt.append(piece); });
  }
  EXPECT_EQ(rows, 41);
  EXPECT_EQ(rebuilt, test::tds::Utf8ToUtf16(doc));
}

// A value longer than one piece of the read buffer, with a surrogate pair across the cut.
TEST_F(OdbcDriverTest, LongTextComesInPiecesThatJoinToTheValue) {
  // 32766 single-unit characters put the emoji's surrogate pair at units 32766 and 32767.
  std::string value(32766, 'x');
  value += "😀Żółć";
  value += std::string(40000, 'y');
  erp_.OnStatementContaining("select", [&](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back(TdsResultSet{{{"T", TdsType::kNText}}, {{value}}, {}});
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  ASSERT_TRUE(st.Execute("select T"));
  ASSERT_TRUE(st.Fetch());
  std::vector<std::u16string> pieces;
  // ReadTextPieces returns true once it has delivered the value.
  EXPECT_TRUE(st.ReadTextPieces(0, [&](std::u16string_view piece) { pieces.emplace_back(piece); }));
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 32767u);  // the cut falls between the halves of the pair
  std::u16string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, test::tds::Utf8ToUtf16(value));
}

// The server holds the reply 30 s, the statement allows 1 s; the time-out must report HYT00 and
// leave the same connection able to run a batch.
TEST_F(OdbcDriverTest, TimeoutCancelsAndLeavesTheConnectionUsable) {
  erp_.OnStatementContaining("waitfor", [](const TdsRequest&) {
    TdsReply reply;
    reply.delay = std::chrono::seconds(30);
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  st.SetTimeout(std::chrono::seconds(1));
  try {
    st.Execute("waitfor delay '00:00:30'");
    FAIL() << "no time-out";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.FirstState(), "HYT00") << e.what();
  }
  db->ExecuteBatch("select 1");
  EXPECT_EQ(server_.Requests().back().text, "select 1");
}

// The server drops the connection after 3 of 50 rows; Execute, Fetch or MoreResults may throw, so
// the whole block sits inside EXPECT_THROW.
TEST_F(OdbcDriverTest, DroppedConnectionMidResultRaises) {
  erp_.OnStatementContaining("select", [](const TdsRequest&) {
    TdsReply reply;
    TdsResultSet set{{{"N", TdsType::kNVarChar, 100}}, {}, {}};
    for (int i = 0; i < 50; ++i) set.rows.push_back({std::string(90, 'x')});
    reply.results.push_back(set);
    reply.drop_after_rows = 3;
    return reply;
  });
  auto db = Connect();
  OdbcStatement st(*db);
  int rows = 0;
  EXPECT_THROW(
      {
        st.Execute("select");
        while (st.Fetch()) ++rows;
        st.MoreResults();
      },
      OdbcError);
  // No more rows may be read than were sent before the drop.
  EXPECT_LE(rows, 3);
}

TEST_F(OdbcDriverTest, TwoConnectionsAtOnce) {
  // Each call waits until both are inside the server: a server serving one connection at a time
  // would never answer.
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  // Each call waits up to 10 s for the other and returns its connection number, or -1 if alone.
  erp_.OnProcedure("RAZEM", [&](const TdsRequest& r) {
    std::unique_lock lock(m);
    ++inside;
    cv.notify_all();
    const bool both = cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 2; });
    TdsReply reply;
    reply.return_status = both ? r.connection : -1;
    return reply;
  });
  auto a = Connect();
  auto b = Connect();
  // Both logins must be open at once before any call starts.
  EXPECT_EQ(server_.OpenConnections(), 2);
  std::int32_t status_a = 0, status_b = 0;
  // b's call runs on another thread while this thread calls on a.
  std::thread other([&] {
    OdbcStatement st(*b);
    st.Call("RAZEM", {});
    status_b = st.ReturnStatus();
  });
  OdbcStatement st(*a);
  st.Call("RAZEM", {});
  status_a = st.ReturnStatus();
  other.join();
  // a connected first and b second, and the server numbers connections from 1 in that order.
  EXPECT_EQ(status_a, 1);
  EXPECT_EQ(status_b, 2);
}

}  // namespace
}  // namespace kvx
