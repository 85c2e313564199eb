/*
 * Checks OdbcConnectionString, which turns an OdbcLogin into a FreeTDS connection string: fixed
 * driver settings, a port split off the server, and braces around any value the driver would
 * otherwise split or trim. Values it cannot express are refused with an OdbcError naming the field
 * or the port.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "erp/odbc.h"

namespace kvx {
namespace {

struct Case {
  const char* name;
  OdbcLogin login;
  const char* odbc;
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OdbcConnectionStringTest : public ::testing::TestWithParam<Case> {};

// Whole-string equality also pins keyword order and the fixed settings between Server and
// Database.
TEST_P(OdbcConnectionStringTest, PassesEachFieldAsOneValue) {
  EXPECT_EQ(OdbcConnectionString(GetParam().login), GetParam().odbc);
}

// An empty application omits APP; a value is wrapped in braces as it stands, so "{p}" becomes
// "{{p}}" and "a;b}c" becomes "{a;b}c}" with its brace left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcConnectionStringTest,
    ::testing::Values(
        Case{"NamedServer", {"SERVER", "DB", "Kasia7352", "4820573916284", "TervoExporter"},
             "Driver=FreeTDS;Server=SERVER;TDS_Version=7.4;Encryption=request;ClientCharset=UTF-8;"
             "PacketSize=32767;Database=DB;UID=Kasia7352;PWD=4820573916284;APP=TervoExporter;"},
        // The port goes apart; "tcp:" and spaces around the comma are the server name's dressing.
        Case{"HostAndPort", {"tcp:127.0.0.1 , 14330", "ERP", "u", "p", ""},
             "Driver=FreeTDS;Server=127.0.0.1;Port=14330;TDS_Version=7.4;Encryption=request;"
             "ClientCharset=UTF-8;PacketSize=32767;Database=ERP;UID=u;PWD=p;"},
        Case{"KeywordsInsideValues", {"h", "x;Port=1", "u", "a;b}c", "A=B"},
             "Driver=FreeTDS;Server=h;TDS_Version=7.4;Encryption=request;ClientCharset=UTF-8;"
             "PacketSize=32767;Database={x;Port=1};UID=u;PWD={a;b}c};APP={A=B};"},
        // Spaces are part of the name, braced so that the driver keeps them.
        Case{"InstanceAndSpaces", {"SRV\\SQL2008", " Baza ERP ", "u", "{p}", ""},
             "Driver=FreeTDS;Server=SRV\\SQL2008;TDS_Version=7.4;Encryption=request;"
             "ClientCharset=UTF-8;PacketSize=32767;Database={ Baza ERP };UID=u;PWD={{p}};"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(OdbcConnectionString, RefusesWhatTheDriverWouldReadAsSomethingElse) {
  struct Refused {
    const char* name;
    OdbcLogin login;
    const char* message;
  };
  // Fields not given default-initialise, so only server and the field under test matter.
  const Refused cases[] = {
      {"NUL", {"h", std::string("a\0b", 3)},
       "Nie można przekazać sterownikowi wartości połączenia Database"},
      // FreeTDS would end the value at "};" and read "Port=1" as a keyword.
      {"BraceSemicolon", {"h", "x", "u", "x};Port=1"},
       "Nie można przekazać sterownikowi wartości połączenia PWD"},
      {"PortWithKeywords", {"h,1433;UID=sa", "x"}, "Niepoprawny port serwera: 1433;UID=sa"},
      {"EmptyPort", {"h,", "x"}, "Niepoprawny port serwera: "},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the next case.
      OdbcConnectionString(c.login);
      ADD_FAILURE() << "accepted";
    } catch (const OdbcError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace kvx
