#include <gtest/gtest.h>

#include "erp/odbc.h"

namespace kvx {
namespace {

struct Case {
  const char* oledb;
  const char* odbc;
};

class OdbcConnectionStringTest : public ::testing::TestWithParam<Case> {};

TEST_P(OdbcConnectionStringTest, MapsOleDbProperties) {
  EXPECT_EQ(OdbcConnectionString(GetParam().oledb), GetParam().odbc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcConnectionStringTest,
    ::testing::Values(
        // The program's own text, as built for a named server.
        Case{"Provider=SQLOLEDB.1; Persist Security Info=True;User ID=Kasia7352;"
             "Password=4820573916284;Initial Catalog=DB;Data Source=SERVER;"
             "Application Name=TervoExporter;",
             "Driver=FreeTDS;Server=SERVER;TDS_Version=7.4;Encryption=off;ClientCharset=UTF-8;"
             "Database=DB;UID=Kasia7352;PWD=4820573916284;APP=TervoExporter;"},
        // host,port gives a separate port; keys in any case and order.
        Case{"data source=127.0.0.1,14330;initial catalog=ERP;user id=u;password=p",
             "Driver=FreeTDS;Server=127.0.0.1;Port=14330;TDS_Version=7.4;Encryption=off;"
             "ClientCharset=UTF-8;Database=ERP;UID=u;PWD=p;"},
        // A value that tries to add keywords stays one value.
        Case{"Data Source=h;Initial Catalog=x;Port=1;Password=\"a;b}c\";User ID=u",
             "Driver=FreeTDS;Server=h;TDS_Version=7.4;Encryption=off;ClientCharset=UTF-8;"
             "Database=x;UID=u;PWD={a;b}c};"},
        // Spaces inside names and a named instance survive.
        Case{"Data Source=SRV\\SQL2008;Initial Catalog=Baza ERP;User ID=u;Password= p ",
             "Driver=FreeTDS;Server=SRV\\SQL2008;TDS_Version=7.4;Encryption=off;"
             "ClientCharset=UTF-8;Database={Baza ERP};UID=u;PWD=p;"}));

TEST(OdbcConnectionString, RejectsValuesTheDriverWouldSplit) {
  EXPECT_THROW(OdbcConnectionString(std::string("Password=a\0b;", 13)), OdbcError);
  // FreeTDS would end the value at "};" and read "Port=1" as a keyword.
  EXPECT_THROW(OdbcConnectionString("Initial Catalog=\"x};Port=1\""), OdbcError);
}

}  // namespace
}  // namespace kvx
