/*
 * The tests cover the update manifest. IsUpdateFileName accepts only plain file names for the
 * program's directory. FormatUpdateManifest writes, and ParseUpdateManifest reads back, a line
 * format with a strict order: a "KVX-PAKIET 1" head, then APLIKACJA, WERSJA and PLATFORMA, then
 * any ZASTEPUJE lines, then one PLIK line per file giving its size, lowercase SHA-256 hex and
 * name, with every line ending in "\n". The parser throws runtime_error with a message naming the
 * fault and checks UpdateLimits against the declared sizes. UpdateCheckValue turns a digest into
 * the Base64 value used in file lists.
 */
#include "update/update_manifest.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvx {
namespace {

TEST(UpdateFileName, OnlyPlainNamesInTheProgramsDirectory) {
  const char* accepted[] = {"TervoKVXExporter.exe", "TervoKVXExporterOkna.dll", "libcurl-4.dll",
                            "Qt6Core.dll", "a", "x_y-1.2", "CONFIG.txt", "COM10"};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsUpdateFileName(name));
  }
  const std::string refused[] = {"", ".", "..", "../x", "a/b", "a\\b", "C:x", "/etc/passwd",
                                 ".hidden", "-x", "_KVX_MANIFEST", "name.", "CON", "nul.txt",
                                 "Com1.dll", "LPT9", "aux", "zażółć", "a b", "a\x01",
                                 std::string(101, 'a')};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsUpdateFileName(name));
  }
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string kHead =
    "KVX-PAKIET 1\nAPLIKACJA TervoKVXExporter\nWERSJA 3.0.0.1\nPLATFORMA linux-x86_64\n";
// The digest is 64 lowercase hex characters, one "ab" pair for each of the 32 bytes filled with
// 0xAB below.
const std::string kDigest = Repeat("ab", 32);

TEST(UpdateManifest, ReadsWhatItWrites) {
  UpdateManifest manifest{"TervoKVXExporter", "3.0.0.1", "linux-x86_64", {}};
  manifest.files.push_back({"TervoKVXExporter", 17, {}});
  manifest.files.push_back({"TervoKVXExporterOkna.so", 0, {}});
  manifest.files[0].sha256.fill(0xAB);
  const std::string text = FormatUpdateManifest(manifest);
  EXPECT_EQ(text, kHead + "PLIK 17 " + kDigest + " TervoKVXExporter\nPLIK 0 " +
                      std::string(64, '0') + " TervoKVXExporterOkna.so\n");
  const UpdateManifest read = ParseUpdateManifest(text, {});
  EXPECT_EQ(read.application, "TervoKVXExporter");
  EXPECT_EQ(read.version, "3.0.0.1");
  EXPECT_EQ(read.platform, "linux-x86_64");
  EXPECT_TRUE(read.replaces.empty());
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].name, "TervoKVXExporter");
  EXPECT_EQ(read.files[0].size, 17u);
  EXPECT_EQ(read.files[0].sha256, manifest.files[0].sha256);
  EXPECT_EQ(read.files[1].name, "TervoKVXExporterOkna.so");

  // A rollback names the newer versions it may replace.
  manifest.replaces = {"3.0.0.2", "3.1.0.0"};
  const std::string rollback = FormatUpdateManifest(manifest);
  // The ZASTEPUJE lines come right after the head, one per version. Each is 18 characters long,
  // giving 36 for the two.
  EXPECT_EQ(rollback.substr(kHead.size(), 36), "ZASTEPUJE 3.0.0.2\nZASTEPUJE 3.1.0.0\n");
  EXPECT_EQ(ParseUpdateManifest(rollback, {}).replaces, manifest.replaces);
}

// The manifest is signed, but it is still read as if it were hostile.
TEST(UpdateManifest, RefusesAnythingButItsOwnForm) {
  const std::string file = "PLIK 5 " + kDigest + " a.exe\n";
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"OtherFormat", "KVX-PAKIET 2\n" + kHead.substr(13) + file, "nieznany format"},
      {"NoFiles", kHead, "nieznany format"},
      {"NoLastLineEnd", kHead + file.substr(0, file.size() - 1), "bez końca wiersza"},
      {"CarriageReturns", kHead + "PLIK 5 " + kDigest + " a.exe\r\n", "niedozwolona wartość"},
      {"FieldsOutOfOrder",
       "KVX-PAKIET 1\nWERSJA 3.0.0.1\nAPLIKACJA TervoKVXExporter\nPLATFORMA linux-x86_64\n" + file,
       "APLIKACJA"},
      {"EmptyVersion", "KVX-PAKIET 1\nAPLIKACJA TervoKVXExporter\nWERSJA \nPLATFORMA p\n" + file,
       "WERSJA"},
      {"VersionNotFourNumbers",
       "KVX-PAKIET 1\nAPLIKACJA TervoKVXExporter\nWERSJA 3.0.1\nPLATFORMA p\n" + file, "wersja"},
      {"ReplacedVersionNotFourNumbers", kHead + "ZASTEPUJE 3.0.0.x\n" + file, "wersja"},
      {"ReplacedVersionAfterTheFiles", kHead + file + "ZASTEPUJE 3.0.0.2\n", "PLIK"},
      {"BlankLine", kHead + file + "\n", "PLIK"},
      {"SizeWithLeadingZero", kHead + "PLIK 05 " + kDigest + " a.exe\n", "rozmiar"},
      {"NegativeSize", kHead + "PLIK -5 " + kDigest + " a.exe\n", "rozmiar"},
      {"HugeSize", kHead + "PLIK 99999999999999999999 " + kDigest + " a.exe\n", "rozmiar"},
      {"UpperCaseDigest", kHead + "PLIK 5 " + Repeat("AB", 32) + " a.exe\n", "SHA-256"},
      {"ShortDigest", kHead + "PLIK 5 " + Repeat("ab", 31) + " a.exe\n", "SHA-256"},
      {"NoName", kHead + "PLIK 5 " + kDigest + "\n", "bez nazwy"},
      {"ParentDirectory", kHead + "PLIK 5 " + kDigest + " ..\n", "Niedozwolona nazwa"},
      {"Subdirectory", kHead + "PLIK 5 " + kDigest + " ../TervoKVXExporter\n",
       "Niedozwolona nazwa"},
      {"DriveLetter", kHead + "PLIK 5 " + kDigest + " C:TervoKVXExporter.exe\n",
       "Niedozwolona nazwa"},
      {"SameNameOtherCase", kHead + file + "PLIK 5 " + kDigest + " A.EXE\n", "dwa razy"},
  };
  // Every case must throw, and its message must contain the expected fragment. Accepting any of
  // them counts as a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseUpdateManifest(c.text, {});
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The declared sizes decide before a byte is unpacked.
TEST(UpdateManifest, LimitsHoldOnTheDeclaredSizes) {
  // Default limits are used, so the cases are built from the same numbers the parser checks
  // against.
  const UpdateLimits limits;
  const auto line = [](std::uint64_t size, const std::string& name) {
    return "PLIK " + std::to_string(size) + " " + kDigest + " " + name + "\n";
  };
  std::string many = kHead;
  // The loop runs max_files + 1 times, one file over the limit.
  for (std::size_t i = 0; i <= limits.max_files; ++i) many += line(1, "f" + std::to_string(i));
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"TooManyFiles", many, "za dużo plików"},
      {"FileTooLarge", kHead + line(limits.max_file_size + 1, "a.exe"), "jest za duży"},
      {"TogetherTooLarge",
       kHead + line(limits.max_file_size, "a") + line(limits.max_file_size, "b") + line(1, "c"),
       "razem za duże"},
      {"ManifestTooLong", kHead + line(1, "a") + std::string(limits.max_manifest_size, '\n'),
       "za długa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseUpdateManifest(c.text, limits);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Two files at the maximum size pass, while the TogetherTooLarge case adds one more byte and is
  // refused. With default limits the total is therefore capped at exactly twice max_file_size.
  EXPECT_NO_THROW(ParseUpdateManifest(
      kHead + line(limits.max_file_size, "a") + line(limits.max_file_size, "b"), limits));
}

// Standard Base64 with padding turns the digest's 32 bytes into 44 characters, the last of which
// is "=".
TEST(UpdateCheckValue, IsTheBase64OfTheSha256) {
  // SHA-256 of "abc".
  const Sha256Digest digest = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                               0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                               0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(UpdateCheckValue(digest), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

}  // namespace
}  // namespace kvx
