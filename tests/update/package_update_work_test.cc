/*
 * These tests run RaportDravoWszystkie against a simulated Dravo, with a PackageUpdateWork
 * attached to the context so that Dravo can ask the installation to update itself. Package builds
 * a signed package from a set of files and keeps its manifest in manifest_, from which
 * FileListParams derives the file list Dravo sends. Serve makes Dravo answer the report call with
 * a version and an update flag, and the AKTUALIZACJA call with that file list and package. Each
 * test then checks the installed files, the backup and staging directories, and bledy_Dravo.txt,
 * which gets exactly one line for each refused update.
 */
#include "update/package_update_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/code_page.h"
#include "common/platform_name.h"
#include "dravo/dravo_report.h"
#include "dravo/dravo_fixture.h"
#include "support/test_files.h"
#include "support/update_fixtures.h"
#include "update_package_writer.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// What Dravo serves in one case: the version its reports name, the package and the file list of
// the update call.
struct Offer {
  // By default Dravo names the same version that the default package declares, so a plain Offer is
  // consistent.
  std::string version = "3.0.0.1";
  std::string package;
  std::vector<test::XmlStrParam> file_list;
};

// An installation of version 3.0.0.0 reporting to Dravo in the silent cycle of /AUTO, which
// updates it when Dravo asks.
class PackageUpdateWorkTest : public test::DravoFixture {
 protected:
  // The location and the Dravo address let the report reach the simulated server. Tests that need
  // other limits or keys point context_.update_work at their own PackageUpdateWork, which has to
  // outlive the report call.
  PackageUpdateWorkTest() {
    AddLocation("0012", "ERP1");
    store_.SetAppParameter(kDravoAddressParameter, dravo_.Url());
    test::WriteFiles(program_dir_, installed_);
    test::WriteFiles(program_dir_ / "Dane", {{"dane.sqlite", "konfiguracja"}});
    context_.update_work = &work_;
  }

  // The package of these files, signed with the demo key unless told otherwise.
  std::string Package(const Files& files, const std::string& version = "3.0.0.1",
                      const std::string& platform = PlatformName(),
                      const std::vector<std::string>& replaces = {}) {
    // The source directory is emptied first, so files from an earlier Package call cannot slip
    // into the next package.
    const fs::path source = dir_.path() / "nowa";
    fs::remove_all(source);
    test::WriteFiles(source, files);
    const fs::path file = dir_.path() / "pakiet.zip";
    // manifest_ is replaced on every call, so each caller takes the file list right after building
    // its package.
    manifest_ =
        BuildUpdatePackage(source, version, platform, test::DemoSecretKey(), file, replaces);
    return test::ReadFileBytes(file);
  }

  // What an older build, 2.9.0.0, packed: the program, its window module and a library.
  Files OlderVersion() const {
    return {{"TervoKVXExporter", test::ProgramBytes("2.9.0.0")},
            {"TervoKVXExporterOkna.so", "okna 2.9.0.0"}};
  }

  // Dravo naming an older version and serving its package.
  Offer OfferOlder(const std::vector<std::string>& replaces) {
    Offer offer;
    offer.version = "2.9.0.0";
    offer.package = Package(OlderVersion(), "2.9.0.0", PlatformName(), replaces);
    // The file list must come from this package's manifest, before any later Package call replaces
    // manifest_.
    offer.file_list = test::FileListParams(manifest_);
    return offer;
  }

  void Serve(const Offer& offer) {
    // The offer is captured by value because the handler outlives the argument.
    dravo_.OnCall([offer](const test::DravoCall& call) {
      test::DravoAnswer answer;
      // Only the update call gets the package. Every other call is answered with the version and
      // CZY_AKTUALIZOWAC set to 1, which asks for the update.
      if (test::RequestTask(call.xml_apk) == "AKTUALIZACJA") {
        answer.xml_str = test::XmlStrMessage(offer.file_list, offer.package);
      } else {
        answer.xml_str = test::XmlStrMessage(
            {{"WERSJA", offer.version}, {"CZY_AKTUALIZOWAC", std::nullopt, 1}});
      }
      return answer;
    });
  }

  Files Installed() const { return test::InstallationSnapshot(program_dir_); }
  std::string DravoLog() const {
    // The log is converted from CP1250, so the expected UTF-8 Polish substrings can be found in
    // it.
    return Cp1250ToUtf8(test::ReadFileBytes(dir_.path() / "bledy_Dravo.txt"));
  }

  test::SimulatedErp erp_sim_{tds_, {.database = "ERP1"}};
  fs::path program_dir_ = dir_.path() / "program";
  // The target names the program, its window module and the entries to keep. The ReplacingTheLog
  // case shows that a package containing bledy.txt is refused.
  PackageUpdateWork work_{UpdateTarget{program_dir_, "TervoKVXExporter", {"TervoKVXExporterOkna.so"},
                                       {"Dane", "bledy.txt"}},
                          test::DemoPublicKey()};
  const Files installed_ = {{"TervoKVXExporter", test::ProgramBytes("3.0.0.0")},
                            {"TervoKVXExporterOkna.so", "okna 3.0.0.0"}};
  const Files new_version_ = {{"TervoKVXExporter", test::ProgramBytes("3.0.0.1")},
                              {"TervoKVXExporterOkna.so", "okna 3.0.0.1"},
                              {"libnowa.so", "nowa biblioteka"}};
  UpdateManifest manifest_;
};

TEST_F(PackageUpdateWorkTest, TheSilentCycleUpdatesToTheVersionDravoNames) {
  Offer offer;
  offer.package = Package(new_version_);
  offer.file_list = test::FileListParams(manifest_);
  Serve(offer);

  RaportDravoWszystkie(context_);

  EXPECT_EQ(DravoLog(), "");
  Files expected = new_version_;
  expected["Dane/dane.sqlite"] = "konfiguracja";
  EXPECT_EQ(Installed(), expected);
  // The replaced files, and only those, are expected in the backup directory, while the staging
  // directory is gone.
  EXPECT_EQ(test::InstallationSnapshot(program_dir_ / "_AKTUALIZACJA_KOPIA"), installed_);
  EXPECT_FALSE(fs::exists(program_dir_ / "_AKTUALIZACJA"));
  // The update call names the version wanted.
  const auto calls = dravo_.Calls();
  // There are two calls: the report, then the update call, which names the version wanted.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(test::RequestParameter(calls[1].xml_apk, "WERSJA"), "3.0.0.1") << calls[1].xml_apk;
}

// Whatever is wrong with the offer, the installation stays as it was, nothing is left beside it,
// and bledy_Dravo.txt gets one line saying why.
TEST_F(PackageUpdateWorkTest, ARefusedUpdateChangesNothingAndIsLoggedOnce) {
  // The spoil callback runs after the file list is taken, so each case damages one part of an
  // offer that was otherwise consistent.
  const auto with = [&](const Files& files, const std::function<void(Offer&)>& spoil,
                        const std::string& version = "3.0.0.1",
                        const std::string& platform = PlatformName()) {
    Offer offer;
    offer.package = Package(files, version, platform);
    offer.file_list = test::FileListParams(manifest_);
    spoil(offer);
    return offer;
  };
  const auto nothing = [](Offer&) {};
  Files without_module = new_version_;
  without_module.erase("TervoKVXExporterOkna.so");
  Files with_log = new_version_;
  with_log["bledy.txt"] = "";
  Files wrong_mark = new_version_;
  wrong_mark["TervoKVXExporter"] = test::ProgramBytes("3.0.0.9");

  // All offers are built before the loop. Each one already holds its package bytes, so later
  // rebuilds of pakiet.zip do not affect it.
  const struct {
    const char* name;
    Offer offer;
    const char* logged;
  } cases[] = {
      {"SignedWithAnotherKey",
       [&] {
         Offer offer = with(new_version_, nothing);
         const fs::path file = dir_.path() / "obcy.zip";
         // The package is rebuilt from the same files with a new key. manifest_ and the file list
         // stay as they were, so only the signature differs.
         BuildUpdatePackage(dir_.path() / "nowa", "3.0.0.1", PlatformName(),
                            test::NewKeyPair().secret_key, file);
         offer.package = test::ReadFileBytes(file);
         return offer;
       }(),
       "podpisu"},
      {"NoVersionNamed", with(new_version_, [](Offer& o) { o.version.clear(); }),
       "nie wskazało wersji"},
      {"Truncated", with(new_version_, [](Offer& o) { o.package.resize(o.package.size() / 2); }),
       "uszkodzony"},
      {"NoPackage", with(new_version_, [](Offer& o) { o.package.clear(); }),
       "nie zawiera pakietu"},
      {"FileListOfAnotherFile",
       with(new_version_, [](Offer& o) { o.file_list[0].wartosc_str_2 = std::string(43, 'A') + "="; }),
       "Lista plików"},
      {"FileListMissingAFile", with(new_version_, [](Offer& o) { o.file_list.pop_back(); }),
       "Lista plików"},
      {"OtherVersionThanNamed", with(new_version_, nothing, "3.0.0.2"), "wskazało wersję 3.0.0.1"},
      {"OtherPlatform", with(new_version_, nothing, "3.0.0.1", "solaris-sparc"), "platformy"},
      {"WithoutTheWindowModule", with(without_module, nothing), "TervoKVXExporterOkna.so"},
      {"ReplacingTheLog", with(with_log, nothing), "bledy.txt"},
      {"ProgramOfAnotherVersion", with(wrong_mark, nothing), "3.0.0.9"},
      // An older package signed long ago, offered again.
      {"OlderVersion", OfferOlder({}), "starszą niż działająca wersja 3.0.0.0"},
      {"OlderVersionForAnotherRollback", OfferOlder({"3.0.0.1", "3.1.0.0"}),
       "starszą niż działająca wersja 3.0.0.0"},
  };
  // The log is removed at each pass, so the count of one line applies to this case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_.path() / "bledy_Dravo.txt");
    Serve(c.offer);

    RaportDravoWszystkie(context_);

    Files expected = installed_;
    expected["Dane/dane.sqlite"] = "konfiguracja";
    // Every refusal must leave the files and the data exactly as installed, with no staging
    // directory left behind.
    EXPECT_EQ(Installed(), expected);
    EXPECT_FALSE(fs::exists(program_dir_ / "_AKTUALIZACJA"));
    const std::string log = DravoLog();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// The maker rolls back on purpose: the older package's signed manifest names the running version.
TEST_F(PackageUpdateWorkTest, AnOlderVersionReplacesOnlyAVersionItsManifestNames) {
  Serve(OfferOlder({"3.0.0.1", "3.0.0.0"}));

  RaportDravoWszystkie(context_);

  EXPECT_EQ(DravoLog(), "");
  Files expected = OlderVersion();
  expected["Dane/dane.sqlite"] = "konfiguracja";
  EXPECT_EQ(Installed(), expected);
}

// A build that names no key takes no update and does not even ask Dravo for the package.
TEST_F(PackageUpdateWorkTest, WithoutATrustedKeyNoUpdateIsTaken) {
  PackageUpdateWork keyless{UpdateTarget{program_dir_, "TervoKVXExporter", {}, {}}, std::nullopt};
  context_.update_work = &keyless;
  Offer offer;
  offer.package = Package(new_version_);
  offer.file_list = test::FileListParams(manifest_);
  Serve(offer);

  RaportDravoWszystkie(context_);

  const std::string log = DravoLog();
  EXPECT_NE(log.find("bez klucza producenta"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  Files expected = installed_;
  expected["Dane/dane.sqlite"] = "konfiguracja";
  EXPECT_EQ(Installed(), expected);
  EXPECT_FALSE(fs::exists(program_dir_ / "_AKTUALIZACJA"));
  EXPECT_EQ(dravo_.Calls().size(), 1u);
}

// The answer decides how much arrives: more than the limits allow is not written to the disk.
TEST_F(PackageUpdateWorkTest, APackageOverTheLimitsIsCutOffWhileItArrives) {
  // The limit is 1 << 20 = 1,048,576 bytes. The package is then padded with 2 << 20 = 2,097,152
  // extra bytes, so it is certainly over that limit.
  PackageUpdateWork small{UpdateTarget{program_dir_, "TervoKVXExporter", {}, {}},
                          test::DemoPublicKey(), UpdateLimits{.max_package_size = 1 << 20}};
  context_.update_work = &small;
  Offer offer;
  offer.package = Package(new_version_) + std::string(2 << 20, 'x');
  offer.file_list = test::FileListParams(manifest_);
  Serve(offer);

  RaportDravoWszystkie(context_);

  EXPECT_NE(DravoLog().find("przekracza dopuszczalny rozmiar"), std::string::npos) << DravoLog();
  Files expected = installed_;
  expected["Dane/dane.sqlite"] = "konfiguracja";
  EXPECT_EQ(Installed(), expected);
  EXPECT_FALSE(fs::exists(program_dir_ / "_AKTUALIZACJA"));
}

}  // namespace
}  // namespace kvx
