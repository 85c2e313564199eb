#include "update/update_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>

#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/update_fixtures.h"
#include "update_package_writer.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

const test::KeyPair kMaker = test::NewKeyPair();

// What a package is made of before it is written; each case spoils one thing.
struct PackageParts {
  UpdateManifest manifest;
  std::vector<PackageEntry> entries;
  UpdateSecretKey key = kMaker.secret_key;
  std::function<std::string(std::string)> edit_manifest_after_signing;
  std::function<std::string(std::string)> edit_signature;
};

UpdateFile DescribeBytes(const std::string& name, const std::string& bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return {name, bytes.size(), hash.Finish()};
}

PackageParts GoodParts() {
  PackageParts parts;
  parts.manifest = {"TervoKVXExporter", "3.0.0.1", "linux-x86_64", {}};
  parts.entries = {{"TervoKVXExporter", test::ProgramBytes("3.0.0.1")},
                   {"TervoKVXExporterOkna.so", std::string(100000, 'm')}};
  for (const PackageEntry& entry : parts.entries) {
    parts.manifest.files.push_back(DescribeBytes(entry.name, entry.bytes));
  }
  return parts;
}

class UpdatePackageTest : public ::testing::Test {
 protected:
  fs::path Write(const PackageParts& parts) {
    const std::string manifest = FormatUpdateManifest(parts.manifest);
    std::string signature = SignatureBytes(SignBytes(manifest, parts.key));
    if (parts.edit_signature) signature = parts.edit_signature(signature);
    const std::string stored =
        parts.edit_manifest_after_signing ? parts.edit_manifest_after_signing(manifest) : manifest;
    const fs::path file = dir_.path() / "pakiet.zip";
    WritePackageArchive(file, stored, signature, parts.entries);
    return file;
  }

  test::ScopedTempDir dir_;
  fs::path out_ = dir_.path() / "out";
};

TEST_F(UpdatePackageTest, UnpacksTheSignedFiles) {
  const PackageParts parts = GoodParts();
  const UpdatePackage package(Write(parts), kMaker.public_key, {});
  EXPECT_EQ(package.Manifest().version, "3.0.0.1");
  fs::create_directory(out_);
  package.ExtractTo(out_);
  EXPECT_EQ(test::FilesIn(out_),
            (std::vector<std::string>{"TervoKVXExporter", "TervoKVXExporterOkna.so"}));
  for (const PackageEntry& entry : parts.entries) {
    EXPECT_EQ(test::ReadFileBytes(out_ / entry.name), entry.bytes) << entry.name;
  }
}

// Every package that is not exactly what the maker signed is refused; where the archive itself
// gives it away, before anything is written.
TEST_F(UpdatePackageTest, RefusesWhatTheMakerDidNotSign) {
  const struct {
    const char* name;
    std::function<void(PackageParts&)> spoil;
    const char* message;
    bool refused_on_opening = true;
  } cases[] = {
      {"SignedWithAnotherKey", [](PackageParts& p) { p.key = test::NewKeyPair().secret_key; },
       "podpisu"},
      {"ManifestChangedAfterSigning",
       [](PackageParts& p) {
         p.edit_manifest_after_signing = [](std::string text) {
           text.replace(text.find("3.0.0.1"), 7, "3.0.0.2");
           return text;
         };
       },
       "podpisu"},
      // A signature of any other length than 64 bytes is no signature, never a reason to skip it.
      {"EmptySignature", [](PackageParts& p) { p.edit_signature = [](std::string) { return ""; }; },
       "podpisu"},
      {"SignatureOneByteShort",
       [](PackageParts& p) { p.edit_signature = [](std::string s) { return s.substr(0, 63); }; },
       "podpisu"},
      {"SignatureOfOneByte",
       [](PackageParts& p) { p.edit_signature = [](std::string s) { return s.substr(0, 1); }; },
       "podpisu"},
      {"SignatureOneByteLong",
       [](PackageParts& p) { p.edit_signature = [](std::string s) { return s + 'x'; }; },
       "za długi"},
      {"FileChangedAfterSigning", [](PackageParts& p) { p.entries[1].bytes[500] = 'x'; },
       "nie zgadza się", false},
      {"FileOfAnotherSize", [](PackageParts& p) { p.entries[1].bytes += 'm'; },
       "nie zgadza się"},
      {"UnsignedExtraFile", [](PackageParts& p) { p.entries.push_back({"extra.dll", "x"}); },
       "spoza podpisanej"},
      {"MissingFile", [](PackageParts& p) { p.entries.pop_back(); }, "brak wpisu"},
      {"NameWithParentDirectory",
       [](PackageParts& p) {
         p.manifest.files[1].name = "../TervoKVXExporterOkna.so";
         p.entries[1].name = "../TervoKVXExporterOkna.so";
       },
       "Niedozwolona nazwa"},
      {"LinkInsteadOfFile", [](PackageParts& p) { p.entries[1].unix_mode = 0120777; },
       "nie jest zwykłym plikiem"},
      {"OversizedEntry",
       [](PackageParts& p) { p.manifest.files[1].size = std::uint64_t{300} << 20; },
       "jest za duży"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageParts parts = GoodParts();
    c.spoil(parts);
    const fs::path file = Write(parts);
    fs::remove_all(out_);
    fs::create_directory(out_);
    try {
      const UpdatePackage package(file, kMaker.public_key, {});
      EXPECT_FALSE(c.refused_on_opening) << "opened";
      package.ExtractTo(out_);
      ADD_FAILURE() << "unpacked";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    if (c.refused_on_opening) {
      EXPECT_TRUE(test::FilesIn(out_).empty());
    }
  }
}

// The limits are the largest package allowed, not the smallest refused.
TEST_F(UpdatePackageTest, TakesAsManyFilesAsTheLimitAllows) {
  const UpdateLimits limits;
  PackageParts parts = GoodParts();
  while (parts.entries.size() < limits.max_files) {
    const PackageEntry entry{"plik" + std::to_string(parts.entries.size()), "x"};
    parts.entries.push_back(entry);
    parts.manifest.files.push_back(DescribeBytes(entry.name, entry.bytes));
  }
  const UpdatePackage package(Write(parts), kMaker.public_key, limits);
  fs::create_directory(out_);
  package.ExtractTo(out_);
  EXPECT_EQ(test::FilesIn(out_).size(), limits.max_files);
}

TEST_F(UpdatePackageTest, RefusesATruncatedPackage) {
  const fs::path file = Write(GoodParts());
  const std::string bytes = test::ReadFileBytes(file);
  for (const std::size_t kept : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(kept);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, kept);
    try {
      UpdatePackage package(file, kMaker.public_key, {});
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("uszkodzony"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kvx
