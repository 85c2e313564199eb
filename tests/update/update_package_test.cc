/*
 * Tests that an update package is opened only when its manifest carries a valid signature from the
 * maker's key and its archive stays within the limits, and that extraction writes only the signed
 * files. The fixture's Write turns a PackageParts into an archive: it formats the manifest, signs
 * it, applies any signature or manifest edit made after signing, and passes the result to
 * WritePackageArchive. Most cases start from GoodParts, spoil one thing, then expect the
 * UpdatePackage constructor or ExtractTo to throw a runtime_error whose text contains a given
 * fragment. Some cases write forged archive bytes directly instead.
 */
#include "update/update_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/update_fixtures.h"
#include "update_package_writer.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// A single key pair shared by every test; packages are signed with its secret key and opened with
// its public key unless a case swaps the key.
const test::KeyPair kMaker = test::NewKeyPair();

// What a package is made of before it is written; each case spoils one thing.
struct PackageParts {
  UpdateManifest manifest;
  std::vector<PackageEntry> entries;
  UpdateSecretKey key = kMaker.secret_key;
  // Applied to the manifest text only after the signature over the unedited text has been
  // computed, so the stored manifest no longer matches what was signed.
  std::function<std::string(std::string)> edit_manifest_after_signing;
  // Replaces the signature bytes just before they are stored.
  std::function<std::string(std::string)> edit_signature;
};

// Builds the manifest record that matches an entry: its name, byte count and SHA-256 of the bytes.
UpdateFile DescribeBytes(const std::string& name, const std::string& bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return {name, bytes.size(), hash.Finish()};
}

// The manifest lists each entry with matching size and hash, in entry order; cases that spoil a
// payload file use index 1, the 100000-byte entry.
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
  // Every call writes to the same pakiet.zip in the temporary directory and overwrites the
  // previous package.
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
  // Declared after dir_, so it is initialised from the already existing temporary directory.
  fs::path out_ = dir_.path() / "out";
};

TEST_F(UpdatePackageTest, UnpacksTheSignedFiles) {
  const PackageParts parts = GoodParts();
  const UpdatePackage package(Write(parts), kMaker.public_key, {});
  EXPECT_EQ(package.Manifest().version, "3.0.0.1");
  fs::create_directory(out_);
  package.ExtractTo(out_);
  // Only the two payload files may appear; the manifest and signature entries are not extracted.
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
    // False only where the archive's metadata still agrees with the manifest, so the constructor
    // accepts it and ExtractTo must throw instead.
    bool refused_on_opening = true;
  } cases[] = {
      {"SignedWithAnotherKey", [](PackageParts& p) { p.key = test::NewKeyPair().secret_key; },
       "podpisu"},
      {"ManifestChangedAfterSigning",
       [](PackageParts& p) {
         p.edit_manifest_after_signing = [](std::string text) {
           // Same-length replacement, so only the content of the signed text changes.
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
         // The manifest and the entry are renamed alike, so the refusal can only come from the
         // name itself.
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
  // out_ is emptied and recreated for each case so that files left by an earlier case cannot hide
  // a write by this one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageParts parts = GoodParts();
    c.spoil(parts);
    const fs::path file = Write(parts);
    fs::remove_all(out_);
    fs::create_directory(out_);
    try {
      const UpdatePackage package(file, kMaker.public_key, {});
      // Reaching this line is itself a failure for a case that must be refused on opening.
      EXPECT_FALSE(c.refused_on_opening) << "opened";
      package.ExtractTo(out_);
      // Every case must be refused by the time extraction finishes.
      ADD_FAILURE() << "unpacked";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    if (c.refused_on_opening) {
      // A package refused on opening must not have written anything.
      EXPECT_TRUE(test::FilesIn(out_).empty());
    }
  }
}

// The limits are the largest package allowed, not the smallest refused.
TEST_F(UpdatePackageTest, TakesAsManyFilesAsTheLimitAllows) {
  const UpdateLimits limits;
  PackageParts parts = GoodParts();
  // Starting from GoodParts' two entries, names run from plik2 upward until the entry count equals
  // max_files exactly, each file also signed in the manifest.
  while (parts.entries.size() < limits.max_files) {
    const PackageEntry entry{"plik" + std::to_string(parts.entries.size()), "x"};
    parts.entries.push_back(entry);
    parts.manifest.files.push_back(DescribeBytes(entry.name, entry.bytes));
  }
  // Opens with the same limits that sized the package, so the largest allowed count is what is
  // tested.
  const UpdatePackage package(Write(parts), kMaker.public_key, limits);
  fs::create_directory(out_);
  package.ExtractTo(out_);
  EXPECT_EQ(test::FilesIn(out_).size(), limits.max_files);
}

// Little-endian fields and the end records of the ZIP format, to forge an archive's end.
std::string Le(std::uint64_t value, int size) {
  std::string bytes;
  // Least significant byte first; for example Le(22, 2) gives the bytes 0x16 and 0x00.
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
std::string EndRecord(std::uint64_t entries, std::uint64_t directory_size,
                      std::uint64_t directory_offset, std::uint64_t comment_size = 0) {
  // 22 bytes: signature, two zero disk numbers, entries on this disk and in total, directory size,
  // directory offset, comment length.
  return std::string("PK\x05\x06", 4) + Le(0, 4) + Le(entries, 2) + Le(entries, 2) +
         Le(directory_size, 4) + Le(directory_offset, 4) + Le(comment_size, 2);
}
std::string Zip64End(std::uint64_t entries) {
  // A 56-byte ZIP64 end record: its size field of 44 counts the bytes after it; then version
  // fields, disk numbers, the two entry counts, and a directory size and offset of zero.
  return std::string("PK\x06\x06", 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) +
         Le(entries, 8) + Le(entries, 8) + Le(0, 8) + Le(0, 8);
}
std::string Zip64Locator(std::uint64_t end_offset) {
  // The locator points to the ZIP64 end record at end_offset and declares one disk.
  return std::string("PK\x06\x07", 4) + Le(0, 4) + Le(end_offset, 8) + Le(1, 4);
}

// libzip holds an archive's whole directory in memory before the signature can be checked: an
// archive announcing more entries than a package has, or a larger directory, is refused first.
TEST_F(UpdatePackageTest, RefusesAnArchiveWhoseDirectoryIsLargerThanAPackageNeeds) {
  // Writes a package through the fixture and returns its raw bytes for further tampering.
  const auto written = [&](const std::function<void(PackageParts&)>& change) {
    PackageParts parts = GoodParts();
    change(parts);
    return test::ReadFileBytes(Write(parts));
  };
  const auto with_entries = [](std::size_t count) {
    return [count](PackageParts& p) {
      // The two GoodParts entries plus the added unsigned ones make count minus two, so with the
      // manifest and signature entries the archive holds exactly count entries; with_entries(67)
      // therefore yields the 67 in the expected message.
      while (p.entries.size() + 2 < count) {
        p.entries.push_back({"x" + std::to_string(p.entries.size()), "x"});
      }
    };
  };
  // Every file signed, each with a long comment in the directory.
  const auto commented = [](PackageParts& p) {
    for (int i = 0; i < 16; ++i) {
      const PackageEntry entry{"plik" + std::to_string(i), "x"};
      p.entries.push_back(entry);
      p.manifest.files.push_back(DescribeBytes(entry.name, entry.bytes));
    }
    for (PackageEntry& entry : p.entries) entry.comment = std::string(0xFFFF, 'k');
  };
  // A small end record in the comment of the real one, which libzip still takes.
  std::string hidden = written(with_entries(67));
  // With no archive comment the real end record is the last 22 bytes, so its last two bytes are
  // the comment length; setting it to 22 makes the appended forged record, announcing 3 entries,
  // the comment. The expected message still names 67 entries.
  hidden.replace(hidden.size() - 2, 2, Le(22, 2));
  hidden += EndRecord(3, 1, 0);

  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"MoreEntriesThanFilesAllowed", written(with_entries(67)), "za dużo plików (67 wpisów"},
      {"SmallEndRecordAfterTheRealOne", hidden, "za dużo plików (67 wpisów"},
      {"Zip64EndAnnouncingAMillionEntries",
       Zip64End(1000000) + Zip64Locator(0) + EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       "za dużo plików (1000000 wpisów"},
      {"DirectoryOverOneMiB", written(commented), "Spis zawartości pakietu aktualizacji"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / "pakiet.zip";
    // Raw bytes replace the package, bypassing the fixture's writer.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    try {
      // The constructor alone must refuse these archives.
      UpdatePackage package(file, kMaker.public_key, {});
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// What the maker's tool makes must be able to arrive: no Dravo answer carries a larger package.
TEST_F(UpdatePackageTest, TheToolMakesNoPackageTooLargeForAnAnswer) {
  const fs::path source = dir_.path() / "nowa";
  fs::create_directories(source);
  // A fixed seed makes the same 4000 random bytes every run; they do not compress, so the package
  // exceeds a 3000-byte limit but fits within 6000.
  std::mt19937 random(18);
  std::string incompressible;
  for (int i = 0; i < 4000; ++i) incompressible += static_cast<char>(random() & 0xFF);
  std::ofstream(source / "TervoKVXExporter", std::ios::binary) << incompressible;
  const fs::path file = dir_.path() / "pakiet.zip";
  try {
    BuildUpdatePackage(source, "3.0.0.1", "linux-x86_64", kMaker.secret_key, file, {},
                       UpdateLimits{.max_package_size = 3000});
    ADD_FAILURE() << "built";
  } catch (const std::runtime_error& e) {
    // The refusal must mention Base64, the encoding that the size limit is stated in.
    EXPECT_NE(std::string(e.what()).find("Base64"), std::string::npos) << e.what();
  }
  // A refused build must leave no package file behind.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NO_THROW(BuildUpdatePackage(source, "3.0.0.1", "linux-x86_64", kMaker.secret_key, file,
                                     {}, UpdateLimits{.max_package_size = 6000}));
}

TEST_F(UpdatePackageTest, RefusesATruncatedPackage) {
  const fs::path file = Write(GoodParts());
  const std::string bytes = test::ReadFileBytes(file);
  // Keeps no bytes, half the archive, or all but the last byte, which cuts into the end record;
  // each must be refused as damaged.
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
