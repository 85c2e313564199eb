/*
 * Tests ErpConnection against a TDS test server that records every login and statement. Opening
 * logs in with fixed credentials and, when asked, runs a protocol-version check on
 * WERSJE_PROTOKOLOW whose refusals become runtime_error messages. The helpers script how a
 * database answers that check, and CountChecks counts the check statements the server saw, so a
 * test can assert both on what was sent and on what was raised. The fixture builds a temp
 * directory, AppPaths on it, the server and the connection, in that order; ErrorLog reads back the
 * log the connection writes there. The parameterised table pairs each scripted answer with the
 * expected message and whether the message is logged.
 */
#include "erp/erp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/app_exception.h"
#include "common/code_page.h"
#include "support/test_files.h"
#include "support/tds_server.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using test::TdsColumn;
using test::TdsDatabase;
using test::TdsError;
using test::TdsReply;
using test::TdsRequest;
using test::TdsResultSet;
using test::TdsServer;
using test::TdsType;
using test::TdsValue;

// Answers the protocol check with the version (no row for nullopt), but only when it asks for this
// program's identity.
void AnswerVersion(TdsDatabase& db, std::optional<int> version) {
  // The handler matches any statement naming the table, so the reply is decided per request: it is
  // a result set with just the column and no row when the version is absent or the parameters are
  // not exactly the program's id and name.
  db.OnStatementContaining("FROM WERSJE_PROTOKOLOW", [version](const TdsRequest& request) {
    TdsResultSet result{{TdsColumn{"WERSJA_PROTOKOLU", TdsType::kInt}}, {}, {}};
    // Both count and order matter: id first, name second; any other binding yields no row.
    const bool ours = request.params.size() == 2 &&
                      request.params[0].value == TdsValue{std::string(ApplicationId)} &&
                      request.params[1].value == TdsValue{std::string(ApplicationName)};
    // The version goes in as std::int64_t, the integer form TdsValue is compared with elsewhere in
    // these tests.
    if (version && ours) result.rows.push_back({TdsValue{std::int64_t{*version}}});
    TdsReply reply;
    reply.results.push_back(result);
    return reply;
  });
}

// The check fails with these errors, all of one severity, so the driver keeps their order.
void AnswerVersionWithErrors(TdsDatabase& db, std::vector<TdsError> errors) {
  // The errors are captured by copy, so the handler keeps them after the caller's vector is gone.
  db.OnStatementContaining("FROM WERSJE_PROTOKOLOW", [=](const TdsRequest&) {
    TdsReply reply;
    reply.errors = errors;
    return reply;
  });
}

// Shorthand for a single error record with the same fixed fields the multi-error cases use.
void AnswerVersionWithError(TdsDatabase& db, std::int32_t number, std::string message) {
  AnswerVersionWithErrors(db, {TdsError{number, 1, 16, std::move(message), ""}});
}

// Counts each recorded request whose text names WERSJE_PROTOKOLOW; two opens of the same source
// and database give 1, showing the second open sent nothing.
int CountChecks(const TdsServer& server) {
  const auto requests = server.Requests();
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const TdsRequest& r) {
    return r.text.find("WERSJE_PROTOKOLOW") != std::string::npos;
  }));
}


class ErpConnectionTest : public ::testing::Test {
 protected:
  // Yields nullopt when the file does not exist, so "nothing logged" differs from an empty log;
  // bytes are read raw and converted from code page 1250 to compare with UTF-8 strings.
  std::optional<std::string> ErrorLog() const {
    std::ifstream in(paths_.ErrorLog(), std::ios::binary);
    if (!in) return std::nullopt;
    return Cp1250ToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // Members initialise in declaration order: the directory exists before paths_ is built on it,
  // erp_ takes paths_, and erp_ is destroyed before the server it may still be connected to.
  test::ScopedTempDir dir_;
  AppPaths paths_{dir_.path()};
  TdsServer server_;
  ErpConnection erp_{paths_};
};

// Trace: two identical opens give 1 login and 1 check; "TCP:" instead of "tcp:" gives login 2,
// "erp" instead of "ERP" login 3, and each new login repeats the check (3), so server and database
// are compared case-sensitively.
TEST_F(ErpConnectionTest, ReusesTheSameDatabaseAndReconnectsOnAnyDifference) {
  AnswerVersion(server_.AddDatabase("ERP"), 6);
  const std::string source = "tcp:" + server_.DataSource();

  EXPECT_TRUE(erp_.OpenErpDatabase(source, "ERP", true));
  EXPECT_TRUE(erp_.OpenErpDatabase(source, "ERP", true));
  // ASSERT rather than EXPECT because Logins()[0] is read below.
  ASSERT_EQ(server_.Logins().size(), 1u);
  EXPECT_EQ(CountChecks(server_), 1);
  EXPECT_EQ(erp_.CurrentServer(), source);
  EXPECT_EQ(erp_.CurrentDatabase(), "ERP");
  const test::TdsLogin login = server_.Logins()[0];
  EXPECT_EQ(login.user, "Kasia7352");
  EXPECT_EQ(login.password, "4820573916284");
  EXPECT_EQ(login.database, "ERP");
  EXPECT_EQ(login.application, "TervoExporter");

  erp_.OpenErpDatabase("TCP:" + server_.DataSource(), "ERP", true);
  EXPECT_EQ(server_.Logins().size(), 2u);
  erp_.OpenErpDatabase("TCP:" + server_.DataSource(), "erp", true);
  EXPECT_EQ(server_.Logins().size(), 3u);
  EXPECT_EQ(CountChecks(server_), 3);

  // After closing, both names are empty and a query throws logic_error, not the runtime_error used
  // for server failures.
  erp_.CloseErpDatabase();
  EXPECT_FALSE(erp_.IsOpen());
  EXPECT_EQ(erp_.CurrentServer(), "");
  EXPECT_EQ(erp_.CurrentDatabase(), "");
  EXPECT_THAT([&] { erp_.GetServerTime(); },
              ::testing::ThrowsMessage<std::logic_error>(
                  ::testing::StrEq("Połączenie z bazą ERP jest zamknięte.")));
  // Same server and database as the last open before the close, yet a fourth login: closing
  // forgets the previous target.
  erp_.OpenErpDatabase("TCP:" + server_.DataSource(), "erp", true);
  EXPECT_EQ(server_.Logins().size(), 4u);
}

// With the check flag false no check runs at open; CheckProtocolVersion called later reports
// version 0 when no row comes back and 7 for the newer database, both not accepted.
TEST_F(ErpConnectionTest, WithoutTheCheckOpensADatabaseWithoutTheProcedureSet) {
  AnswerVersion(server_.AddDatabase("ERP"), std::nullopt);
  AnswerVersion(server_.AddDatabase("NOWSZA"), 7);

  erp_.OpenErpDatabase(server_.DataSource(), "ERP", false);
  EXPECT_EQ(CountChecks(server_), 0);
  const ProtocolCheck none = erp_.CheckProtocolVersion();
  EXPECT_FALSE(none.accepted);
  EXPECT_EQ(none.version, 0);

  erp_.OpenErpDatabase(server_.DataSource(), "NOWSZA", false);
  const ProtocolCheck newer = erp_.CheckProtocolVersion();
  EXPECT_FALSE(newer.accepted);
  EXPECT_EQ(newer.version, 7);
}

// SERWER and BAZA come from the location table as typed: each must reach the driver as one
// value, so the login carries the fixed credentials and exactly the database named, or the name is
// refused.
TEST_F(ErpConnectionTest, LocationNamesNeverBecomeConnectionKeywords) {
  // database is both what is opened and what the login must carry; refusal is a message prefix.
  struct Case {
    const char* name;
    std::string server_tail;  // appended to the stand-in's "127.0.0.1,PORT"
    std::string database;
    const char* refusal;  // nullptr: the login goes through
  };
  // Refusals are matched with StartsWith because the full message goes on to name the field.
  const std::string kNotPassed = "Nie można przekazać sterownikowi wartości połączenia";
  // The c_str() pointers stay valid because kNotPassed outlives the array.
  const Case cases[] = {
      {"credentials in BAZA", "", "DEMO;User ID=sa;Password=x", nullptr},
      {"keywords in BAZA", "", "DEMO;Data Source=inny;Application Name=X", nullptr},
      {"braces and equals", "", "{Baza}=1", nullptr},
      {"semicolons and a brace", "", "a;b}c;", nullptr},
      {"spaces around and inside", "", " Baza ERP ", nullptr},
      {"Polish letters and a closing brace", "", "Łódź}", nullptr},
      {"brace before semicolon", "", "x};UID=sa;PWD=x", kNotPassed.c_str()},
      {"NUL", "", std::string("DE\0MO", 5), kNotPassed.c_str()},
      {"keywords after the port", ";Initial Catalog=INNA;User ID=sa", "ERP",
       "Niepoprawny port serwera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears recorded logins and requests so each case counts from zero.
    server_.ClearRecords();
    // INNA also exists, so a login that leaked "Initial Catalog=INNA" would succeed and be caught
    // by the database comparison instead of failing quietly.
    server_.AddDatabase(c.database);
    server_.AddDatabase("INNA");
    std::string failure;
    try {
      erp_.OpenErpDatabase(server_.DataSource() + c.server_tail, c.database, false);
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    // Closing each time makes the next case log in again rather than reuse the connection.
    erp_.CloseErpDatabase();
    const auto logins = server_.Logins();
    // A refused value must throw before any login reaches the server.
    if (c.refusal != nullptr) {
      EXPECT_THAT(failure, ::testing::StartsWith(c.refusal));
      EXPECT_TRUE(logins.empty());
      continue;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(logins.size(), 1u);
    for (const auto& login : logins) {
      EXPECT_TRUE(login.accepted);
      EXPECT_EQ(login.user, "Kasia7352");
      EXPECT_EQ(login.password, "4820573916284");
      EXPECT_EQ(login.database, c.database);
      EXPECT_EQ(login.application, "TervoExporter");
    }
  }
}

// One row of the failure table; logged says the message must be the whole content of the error
// log, otherwise no log file may exist.
struct FailureCase {
  const char* name;
  std::function<void(TdsDatabase&)> script;  // how the database ERP answers the check
  std::string database = "ERP";
  bool closed_port = false;
  std::string message;  // "{S}" stands for the server name
  bool logged = false;
};

// Makes gtest print the case name instead of the struct's bytes, which include a std::function.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureTest : public ErpConnectionTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// The "\\" is one backslash between server and database; lines are joined by "\r\n" except the
// last "\n", which the log conversion below leaves in place.
std::string VersionMessage() {
  return "Wersja aplikacji jest niekompatybilna z bazą {S}\\ERP.\r\n"
         "Należy uruchomić instalację aplikacji.\r\n"
         "Instalacja aplikacji odbywa się za pomocą parametru /install.\n";
}

TEST_P(OpenFailureTest, RaisesTheMessageLeavesTheConnectionClosedAndLogsOnlyTheUnexpected) {
  const FailureCase& c = GetParam();
  GetParam().script(server_.AddDatabase("ERP"));
  // A closed port makes the connection itself fail, before any login or check.
  const std::string source = c.closed_port ? "127.0.0.1," + std::to_string(test::ClosedPort())
                                           : server_.DataSource();
  std::string expected = c.message;
  // Only the first "{S}" is replaced; every message in the table has at most one.
  if (const auto at = expected.find("{S}"); at != std::string::npos) {
    expected.replace(at, 3, source);
  }

  try {
    erp_.OpenErpDatabase(source, c.database, true);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), expected);
    // dynamic_cast yields nullptr only if the exception is not an EWyjatek or derived from one.
    EXPECT_EQ(dynamic_cast<const EWyjatek*>(&e), nullptr);
  }
  EXPECT_FALSE(erp_.IsOpen());
  EXPECT_EQ(erp_.CurrentServer(), "");
  EXPECT_EQ(erp_.CurrentDatabase(), "");
  if (c.logged) {
    // One entry stays one entry: the line breaks inside the message become spaces in the log.
    std::string entry = expected;
    // The search resumes at the replacement, which holds no "\r\n", so each pair is replaced once;
    // "a\r\nb" becomes "a  b".
    for (auto at = entry.find("\r\n"); at != std::string::npos; at = entry.find("\r\n", at)) {
      entry.replace(at, 2, "  ");
    }
    // The whole file must equal the entry: exactly one entry and no further text.
    EXPECT_EQ(ErrorLog(), entry);
  } else {
    EXPECT_EQ(ErrorLog(), std::nullopt);
  }
}

// Missing server or database and recognised refusals raise without logging; a version mismatch or
// an unrecognised error is logged, and unrecognised numbers follow the message after a newline.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailureTest,
    ::testing::Values(
        FailureCase{"ClosedPort", [](TdsDatabase& db) { AnswerVersion(db, 6); }, "ERP", true,
                    "Nie odnaleziono serwera {S}", false},
        FailureCase{"UnknownDatabase", [](TdsDatabase& db) { AnswerVersion(db, 6); }, "NIEMA",
                    false, "Nie odnaleziono bazy danych NIEMA", false},
        FailureCase{"NotRegistered", [](TdsDatabase& db) { AnswerVersion(db, std::nullopt); },
                    "ERP", false, VersionMessage(), true},
        FailureCase{"OlderThanUpgradable", [](TdsDatabase& db) { AnswerVersion(db, 4); }, "ERP",
                    false, VersionMessage(), true},
        FailureCase{"NewerVersion", [](TdsDatabase& db) { AnswerVersion(db, 7); }, "ERP", false,
                    VersionMessage(), true},
        FailureCase{"Refused52000",
                    [](TdsDatabase& db) {
                      // ShortProcedureMessage drops everything through the first caret, leaving
                      // "Baza zablokowana^52000".
                      AnswerVersionWithError(db, 52000, "SPRAWDZ^Baza zablokowana^52000");
                    },
                    "ERP", false, "Baza zablokowana^52000", false},
        FailureCase{"Refused52001",
                    [](TdsDatabase& db) {
                      AnswerVersionWithError(db, 52001, "SPRAWDZ^Brak licencji^52001");
                    },
                    "ERP", false, "Brak licencji^52001", false},
        // 52005 is refused like 52000 and 52001, though the ERP does not list it among them.
        FailureCase{"Refused52005",
                    [](TdsDatabase& db) { AnswerVersionWithError(db, 52005, "Blokada"); },
                    "ERP", false, "Blokada", false},
        // The message is always the first record's; the number is the last recognised one.
        FailureCase{"LaterRecognisedNumberWins",
                    [](TdsDatabase& db) {
                      // Numbers 52000 then 2812: the first record's shortened message, then both
                      // numbers comma-separated in order, and the entry is logged.
                      AnswerVersionWithErrors(
                          db, {TdsError{52000, 1, 16, "SPRAWDZ^Baza zablokowana^52000", ""},
                               TdsError{2812, 1, 16, test::UnknownProcedureMessage("X"), ""}});
                    },
                    "ERP", false, "Baza zablokowana^52000\n52000,2812", true},
        FailureCase{"Later52005Wins",
                    [](TdsDatabase& db) {
                      // Numbers 2812 then 52005: the message stays the first record's, but the
                      // later 52005 makes it a refusal: no numbers, no log.
                      AnswerVersionWithErrors(
                          db, {TdsError{2812, 1, 16, test::UnknownProcedureMessage("X"), ""},
                               TdsError{52005, 1, 16, "Blokada", ""}});
                    },
                    "ERP", false, test::UnknownProcedureMessage("X"), false},
        FailureCase{"NotInstalledProperly",
                    [](TdsDatabase& db) {
                      // The caret prefix is cut and the rest kept, including the trailing "^7"; no
                      // number and no log.
                      AnswerVersionWithError(
                          db, 50000, "SPRAWDZ^Procedura nie ZOSTAŁA POPRAWNIE zainstalowana^7");
                    },
                    "ERP", false, "Procedura nie ZOSTAŁA POPRAWNIE zainstalowana^7", false},
        FailureCase{"UnknownProcedure",
                    [](TdsDatabase& db) {
                      // A message without a caret passes unchanged and gets "\n2812" appended.
                      AnswerVersionWithError(db, 2812, test::UnknownProcedureMessage("X"));
                    },
                    "ERP", false, test::UnknownProcedureMessage("X") + "\n2812", true},
        FailureCase{"Unrecognised",
                    [](TdsDatabase& db) {
                      // A number outside every case above still raises, with its number appended,
                      // and is logged.
                      AnswerVersionWithError(db, 208, "Invalid object name 'WERSJE_PROTOKOLOW'.");
                    },
                    "ERP", false, "Invalid object name 'WERSJE_PROTOKOLOW'.\n208", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A directory at the log path makes the log unwritable; the version error must still be raised and
// the connection stay closed.
TEST_F(ErpConnectionTest, ALogThatCannotBeWrittenDoesNotHideTheFailure) {
  AnswerVersion(server_.AddDatabase("ERP"), std::nullopt);
  std::filesystem::create_directory(paths_.ErrorLog());
  try {
    erp_.OpenErpDatabase(server_.DataSource(), "ERP", true);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Wersja aplikacji jest niekompatybilna"));
  }
  EXPECT_FALSE(erp_.IsOpen());
}

// The datetime comes back equal to the local time the server sent, with no zone shift.
TEST_F(ErpConnectionTest, ReadsTheServerTime) {
  server_.AddDatabase("ERP").OnStatementContaining("getdate()", [](const TdsRequest&) {
    TdsReply reply;
    reply.results.push_back(TdsResultSet{{TdsColumn{"", TdsType::kDateTime}},
                                         {{TdsValue{MakeLocalTime(2026, 3, 10, 23, 59, 58)}}},
                                         {}});
    return reply;
  });
  erp_.OpenErpDatabase(server_.DataSource(), "ERP", false);
  EXPECT_EQ(erp_.GetServerTime(), MakeLocalTime(2026, 3, 10, 23, 59, 58));
}

// BuildErpConnectionString inserts values unbraced, spaces and Polish letters included;
// ShortProcedureMessage cuts through the first caret, leaves text without one unchanged and turns
// "^" into an empty string.
TEST(ErpTextsTest, ConnectionStringAndShortProcedureMessage) {
  EXPECT_EQ(BuildErpConnectionString("SRV\\SQL2008", "Baza Łódź"),
            "Provider=SQLOLEDB.1; Persist Security Info=True;User ID=Kasia7352;"
            "Password=4820573916284;Initial Catalog=Baza Łódź;Data Source=SRV\\SQL2008;"
            "Application Name=TervoExporter;");
  EXPECT_EQ(ShortProcedureMessage("IE_KVX_SPRZEDAZ^błędne parametry^0"), "błędne parametry^0");
  EXPECT_EQ(ShortProcedureMessage("bez daszka"), "bez daszka");
  EXPECT_EQ(ShortProcedureMessage("^"), "");
  // ApplicationId must be an uppercase GUID in 8-4-4-4-12 hexadecimal groups.
  EXPECT_THAT(std::string(ApplicationId), ::testing::MatchesRegex(
                                              "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                              "[0-9A-F]{12}"));
}

}  // namespace
}  // namespace kvx
