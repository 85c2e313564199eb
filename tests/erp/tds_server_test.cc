// The stand-in's own behaviour where the program's tests rely on it: every TDS version the driver
// may speak, cancelled streams, and FOR XML rows cut exactly as SQL Server cuts them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "erp/odbc.h"
#include "support/tds_protocol.h"
#include "support/tds_server.h"

namespace kvx::test {
namespace {

// Builds a local calendar time with no time zone applied; month and day must be valid or the
// result is meaningless.
LocalTime At(int y, unsigned m, unsigned d, int h, int mi, int s) {
  return std::chrono::local_days(std::chrono::year(y) / m / d) + std::chrono::hours(h) +
         std::chrono::minutes(mi) + std::chrono::seconds(s);
}

class TdsServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<OdbcConnection> Connect(const std::string& version = "7.4") {
    return std::make_unique<OdbcConnection>(
        "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(server_.port()) +
        ";UID=u;PWD=p;Database=ERP;TDS_Version=" + version + ";Encryption=off;ClientCharset=UTF-8;");
  }

  TdsServer server_;
  // Declared after server_ so the server exists when its database is added; the reference lives as
  // long as the server.
  TdsDatabase& erp_ = server_.AddDatabase("ERP");
};

class TdsVersionTest : public TdsServerTest,
                       public ::testing::WithParamInterface<std::pair<std::string, std::uint32_t>> {};

// Everything a procedure call can carry, in each version's encoding (row counts, user types, PLP
// or NTEXT, DATETIME or DATETIME2 parameters).
TEST_P(TdsVersionTest, ProcedureRoundTrip) {
  // Non-ASCII text checks charset conversion in every column type; the 9000-character text forces
  // long-value encodings.
  const std::string polish = "Łódź, Świętokrzyska 5, żółw";
  const std::string long_text(9000, 'q');
  const LocalTime moment = At(2013, 12, 31, 23, 59, 59);
  erp_.OnProcedure("P", [&](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back({{{"T", TdsType::kNText}, {"M", TdsType::kNVarCharMax},
                              {"D", TdsType::kDateTime}, {"V", TdsType::kVarChar, 40}},
                             {{long_text + polish, polish, moment, polish}},
                             {}});
    reply.return_status = -4;
    reply.outputs = {{"@O", TdsType::kNVarChar, polish}};
    return reply;
  });
  auto db = Connect(GetParam().first);
  OdbcStatement st(*db);
  ASSERT_TRUE(st.Call("P", {OdbcParam::DateTime(moment), OdbcParam::LongText(long_text + polish),
                            OdbcParam::Text("").InOut()}));
  ASSERT_TRUE(st.Fetch());
  EXPECT_EQ(st.GetText("T"), long_text + polish);
  EXPECT_EQ(st.GetText("M"), polish);
  EXPECT_EQ(st.GetDateTime("D"), moment);
  EXPECT_EQ(st.GetText("V"), polish);
  EXPECT_FALSE(st.Fetch());
  EXPECT_FALSE(st.MoreResults());
  EXPECT_EQ(st.ReturnStatus(), -4);
  // Output index 2 is the third parameter, the in-out text, which the reply overwrites.
  EXPECT_EQ(st.OutputValue(2), OdbcValue(polish));

  // The version field the server recorded from the login must match what each driver setting
  // sends.
  EXPECT_EQ(server_.Logins().at(0).tds_version, GetParam().second);
  const auto call = server_.CallsOf("P").at(0);
  EXPECT_EQ(call.params.at(0).value, TdsValue(moment));
  EXPECT_EQ(call.params.at(1).value, TdsValue(long_text + polish));
}

INSTANTIATE_TEST_SUITE_P(Versions, TdsVersionTest,
                         ::testing::Values(std::pair{std::string("7.1"), 0x71000001u},
                                           std::pair{std::string("7.2"), 0x72090002u},
                                           std::pair{std::string("7.3"), 0x730B0003u},
                                           std::pair{std::string("7.4"), 0x74000004u}),
                         [](const auto& info) {
                           // "7.1" becomes "Tds71", since test names cannot contain a dot.
                           std::string name = "Tds" + info.param.first;
                           name.erase(name.find('.'), 1);
                           return name;
                         });

TEST_F(TdsServerTest, AbandonedStreamIsCancelledAndTheConnectionGoesOn) {
  std::atomic<long> produced = 0;
  erp_.OnProcedure("IE_KVX_SPRZEDAZ", [&](const TdsRequest&) {
    TdsReply reply;
    // About 2 GB of XML if nobody stopped it.
    reply.results.push_back(ForXmlResult([&](std::string& piece) {
      // 64 KiB per call for 32768 calls is 2 GiB, far more than the test could read in time.
      piece.append(64 * 1024, 'x');
      return ++produced < 32 * 1024;
    }));
    return reply;
  });
  auto db = Connect();
  {
    OdbcStatement st(*db);
    ASSERT_TRUE(st.Call("IE_KVX_SPRZEDAZ", {}));
    ASSERT_TRUE(st.Fetch());
    EXPECT_EQ(st.GetText(0)->size(), 2033u);
  }
  // The producer stopped early, so the cancel reached the server rather than the stream being
  // drained.
  EXPECT_LT(produced.load(), 32 * 1024);
  // The same connection still carries a new batch after the cancel.
  db->ExecuteBatch("select 1");
  EXPECT_EQ(server_.Requests().back().text, "select 1");
}

// Drains the text rows from its own copy of the result set.
std::vector<std::u16string> Rows(TdsResultSet set) {
  std::vector<std::u16string> rows;
  std::u16string_view row;
  while (set.next_text_row(row)) rows.emplace_back(row);
  return rows;
}

TEST(TdsForXmlTest, RowsHoldAtMost2033UnitsAndJoinToTheDocument) {
  std::string doc;
  // Mixes 'ż' (two UTF-8 bytes), an emoji (four bytes, a surrogate pair in UTF-16) and 'a' until
  // at least 20000 bytes; multiples of 3 take 'ż' before the test for 11.
  for (int i = 0; doc.size() < 20000; ++i) doc += i % 3 == 0 ? "ż" : i % 11 == 0 ? "😀" : "a";
  const std::u16string wide = tds::Utf8ToUtf16(doc);
  // The same document in one piece, byte by byte (pieces split characters) and unit by unit
  // (pieces split surrogate pairs).
  std::size_t at = 0;
  const auto by_bytes = ForXmlResult([&](std::string& piece) {
    if (at < doc.size()) piece += doc[at++];
    return at < doc.size();
  });
  std::size_t unit = 0;
  const auto by_units = ForXmlResultUtf16([&](std::u16string& piece) {
    if (unit < wide.size()) piece += wide[unit++];
    return unit < wide.size();
  });
  struct Case {
    const char* name;
    std::vector<std::u16string> rows;
  };
  for (const Case& c : {Case{"in one piece", Rows(ForXmlResult(doc))},
                        Case{"byte by byte", Rows(by_bytes)},
                        Case{"unit by unit", Rows(by_units)}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::u16string>& rows = c.rows;
    EXPECT_GT(rows.size(), 1u);
    std::u16string joined;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_LE(rows[i].size(), 2033u);
      if (i + 1 < rows.size()) {
        EXPECT_GE(rows[i].size(), 2032u);  // full rows, short only where a pair would split
        // No row may end on a high surrogate, so no pair is split across rows.
        EXPECT_FALSE(rows[i].back() >= 0xD800 && rows[i].back() <= 0xDBFF);
      }
      joined += rows[i];
    }
    EXPECT_EQ(joined, wide);
  }
  // An empty document gives no rows at all.
  EXPECT_TRUE(Rows(ForXmlResult("")).empty());
  // The single column carries the fixed name SQL Server gives FOR XML output.
  EXPECT_EQ(ForXmlResult("x").columns.at(0).name, "XML_F52E2B61-18A1-11d1-B105-00805F49916B");
}

}  // namespace
}  // namespace kvx::test
