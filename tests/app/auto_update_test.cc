#include <gtest/gtest.h>

#include "common/code_page.h"
#include "common/helpers.h"
#include "common/platform_name.h"
#include "erp/erp_connection.h"
#include "support/demo_installation.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/update_fixtures.h"
#include "update/update_key.h"
#include "update_package_writer.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// The real program of version 3.0.0.0, run by a scheduler, reporting to a Dravo that offers
// version 3.0.0.1: a newer build of the same program, packed and signed by the maker's tool.
class AutoUpdateTest : public ::testing::Test {
 protected:
  // install_ is declared before exe_, so it exists when exe_ is initialised, and server_ and
  // dravo_ are already built when the body asks for their data source and URL.
  AutoUpdateTest() : exe_(test::InstallProgramCopy(install_.path())) {
    test::ConfigureFirstLocation(install_.path(), server_.DataSource(), "ERP1", "0012",
                                 dravo_.Url());
    const fs::path build = temp_.path() / "3.0.0.1";
    fs::create_directories(build);
    test::CopyWithVersion(exe_, build / "TervoKVXExporter", "3.0.0.1");
    // The package carries the window module next to the executable, under the module's own file
    // name.
    const fs::path module = KVX_WINDOW_MODULE_PATH;
    fs::copy_file(module, build / module.filename());
    package_file_ = temp_.path() / "pakiet.zip";
    // manifest_ goes out with the package bytes in each offer, so a test can damage the bytes
    // while keeping the manifest.
    manifest_ = BuildUpdatePackage(build, "3.0.0.1", PlatformName(), test::DemoSecretKey(),
                                   package_file_);
  }

  void SetUp() override {
    // The package is signed with the demo secret key, so installing it can only succeed where the
    // build trusts the demo public key.
    if (TrustedUpdateKey() != test::DemoPublicKey()) {
      GTEST_SKIP() << "this build trusts another key than the demo key";
    }
  }

  test::ProcessResult Run(const std::vector<std::string>& args) {
    // The installed copy is run, not the test binary. The UTF-8 locale makes its console text
    // comparable with the UTF-8 literals below.
    return test::RunProcess(exe_, args,
                            {{"LC_ALL", "C.UTF-8"}, {"XDG_RUNTIME_DIR", install_.path().string()}});
  }

  std::string Version(const fs::path& exe) const {
    std::string version;
    GetFileVersionString(exe, version);
    return version;
  }

  test::ScopedTempDir install_;
  test::ScopedTempDir temp_;
  fs::path exe_;
  test::TdsServer server_;
  test::DravoServer dravo_;
  // erp_ is declared after server_, so the simulated database is added to a server that already
  // exists.
  test::SimulatedErp erp_{server_, {.database = "ERP1", .protocol_version = ProtocolVersion}};
  fs::path package_file_;
  UpdateManifest manifest_;
};

// The same run in a build that names no update key (such a build skips the tests above).
class KeylessAutoUpdateTest : public AutoUpdateTest {
 protected:
  void SetUp() override {
    // This replaces the parent's check rather than adding to it: these tests need a build with no
    // trusted key at all.
    if (TrustedUpdateKey()) GTEST_SKIP() << "this build trusts an update key";
  }
};

TEST_F(KeylessAutoUpdateTest, EveryUpdateIsRefusedOnceARunAndNothingChanges) {
  const std::string old_exe = test::ReadFileBytes(exe_);
  dravo_.OnCall(test::OfferUpdate(manifest_, test::ReadFileBytes(package_file_)));

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto result = Run({"/AUTO0", "/ZAKUP"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::ReadFileBytes(exe_), old_exe);
    EXPECT_FALSE(fs::exists(install_.path() / "_AKTUALIZACJA"));
    EXPECT_FALSE(fs::exists(install_.path() / "_AKTUALIZACJA_KOPIA"));
    const std::string log =
        Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy_Dravo.txt"));
    // Refusals append, so after run 1 the log has one line and after run 2 it has two.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), run) << log;
    EXPECT_NE(log.find("bez klucza producenta"), std::string::npos) << log;
  }
  // Dravo was only ever sent reports.
  for (const auto& call : dravo_.Calls()) {
    // The refused offer never leads the program to ask Dravo for the package.
    EXPECT_NE(test::RequestTask(call.xml_apk), "AKTUALIZACJA");
  }
}

TEST_F(AutoUpdateTest, AutoPutsTheNewVersionInPlaceAndTheNextRunIsIt) {
  const std::string old_exe = test::ReadFileBytes(exe_);
  dravo_.OnCall(test::OfferUpdate(manifest_, test::ReadFileBytes(package_file_)));

  const auto run = Run({"/AUTO0", "/ZAKUP"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The run itself goes on with the code it started with.
  EXPECT_EQ(run.out, "Raport do Dravo.\r\nEksport danych zakonczony\r\nZakończono bez błędów.\r\n");
  EXPECT_FALSE(fs::exists(install_.path() / "bledy_Dravo.txt"))
      << Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy_Dravo.txt"));
  // The version read from the file is the one CopyWithVersion stamped on the build, so the new
  // executable is in place.
  EXPECT_EQ(Version(exe_), "3.0.0.1");
  EXPECT_EQ(test::ReadFileBytes(install_.path() / "_AKTUALIZACJA_KOPIA" / "TervoKVXExporter"),
            old_exe);
  EXPECT_FALSE(fs::exists(install_.path() / "_AKTUALIZACJA"));

  // The next run is the new version: it reports 3.0.0.1, and Dravo asks no more.
  const auto next = Run({"/AUTO0", "/ZAKUP"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  const auto calls = dravo_.Calls();
  // The third call belongs to the second run, so its report must already name the new version.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(test::RequestParameter(calls[2].xml_apk, "WERSJA_EXE"), "3.0.0.1");
}

TEST_F(AutoUpdateTest, AFailedUpdateIsOneLineInTheDravoLogAndChangesNothing) {
  std::string package = test::ReadFileBytes(package_file_);
  package[package.size() / 2] ^= 0x55;
  const std::string old_exe = test::ReadFileBytes(exe_);
  dravo_.OnCall(test::OfferUpdate(manifest_, package));

  const auto run = Run({"/AUTO0", "/ZAKUP"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test::ReadFileBytes(exe_), old_exe);
  EXPECT_FALSE(fs::exists(install_.path() / "_AKTUALIZACJA"));
  const std::string log = Cp1250ToUtf8(test::ReadFileBytes(install_.path() / "bledy_Dravo.txt"));
  // The whole failure is a single line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("aktualizacji"), std::string::npos) << log;
}

}  // namespace
}  // namespace kvx
