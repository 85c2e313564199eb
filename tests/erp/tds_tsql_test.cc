// FreeTDS's own command-line client must be able to use the stand-in: proof that it speaks TDS and
// not just what our ODBC layer happens to send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/tds_server.h"
#include "support/temp_dir.h"

namespace kvx::test {
namespace {

// Runs the command through the shell with the file as its standard input and standard error merged
// into standard output, returning everything printed; if the pipe cannot be opened the result is
// an empty string.
std::string RunWithInput(const std::string& command, const std::filesystem::path& input) {
  std::string output;
  FILE* pipe = ::popen((command + " < '" + input.string() + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(TdsTsqlTest, TsqlLogsInAndRunsABatch) {
  // A machine without tsql on its PATH skips the test instead of failing it.
  if (std::system("command -v tsql >/dev/null 2>&1") != 0) GTEST_SKIP() << "tsql not installed";
  TdsServer server;
  server.AllDatabases().OnStatementContaining("from LOKALIZACJE", [](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back(TdsResultSet{
        {{"ID_PS", TdsType::kVarChar, 20}, {"ILE", TdsType::kInt}},
        {{std::string("0012"), std::int64_t{42}}, {std::string("0013"), TdsValue()}},
        {}});
    return reply;
  });
  ScopedTempDir dir;
  const auto input = dir.path() / "batch.sql";
  // "go" sends the statement as one batch and "exit" ends the session, so tsql returns and the
  // pipe reaches end of output.
  std::ofstream(input) << "select ID_PS, ILE from LOKALIZACJE\ngo\nexit\n";
  const std::string output =
      RunWithInput("env -u TDSVER -u TDSPORT -u TDSHOST tsql -H 127.0.0.1 -p " +
                       std::to_string(server.port()) + " -U uzytkownik -P 'ha;slo'",
                   input);

  // tsql separates columns with tabs, so header and rows are matched as tab-joined text.
  EXPECT_THAT(output, ::testing::HasSubstr("ID_PS\tILE"));
  EXPECT_THAT(output, ::testing::HasSubstr("0012\t42"));
  EXPECT_THAT(output, ::testing::HasSubstr("0013\tNULL"));
  EXPECT_THAT(output, ::testing::HasSubstr("(2 rows affected)"));
  const auto logins = server.Logins();
  // On failure the whole tsql output is printed, which shows why no login reached the server.
  ASSERT_EQ(logins.size(), 1u) << output;
  EXPECT_EQ(logins[0].user, "uzytkownik");
  EXPECT_EQ(logins[0].password, "ha;slo");
  EXPECT_TRUE(logins[0].accepted);
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  // Only the last request is checked: the batch must come last, and any requests before it are not
  // examined.
  EXPECT_THAT(requests.back().text, ::testing::HasSubstr("select ID_PS, ILE from LOKALIZACJE"));
}

}  // namespace
}  // namespace kvx::test
