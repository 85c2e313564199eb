/*
 * Checks the helpers that keep an OpenSSH known_hosts file. AppendKnownHost adds one learned line.
 * SshHostKey reads a base64 key blob and gives its type name, fingerprint and known_hosts line.
 * StoreAcceptedHostKey swaps an accepted changed key in for the old one. Each test works in a
 * fresh temporary directory and compares the file's exact bytes, so line ends and their order are
 * part of what is checked.
 */
#include "export/ssh_host_key.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

// Learned keys go after whatever the file holds, each on a line of its own.
TEST(SshHostKeyTest, AppendsALineOfItsOwn) {
  // Each case has a name for the trace, the file's content before (nullopt means no file is
  // created) and the bytes expected after the append.
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  };
  const std::string line = "[h]:2222 ssh-ed25519 AAAA";
  const Case cases[] = {
      {"no file", std::nullopt, line + "\n"},
      {"empty file", "", line + "\n"},
      {"ends with a line end", "a k1\n", "a k1\n" + line + "\n"},
      {"edited by hand, no line end", "a k1", "a k1\n" + line + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir dir;
    const auto file = dir.path() / "known_hosts";
    // Binary mode keeps the bytes untranslated. The temporary stream closes at the end of this
    // statement, so the content is on disk before AppendKnownHost opens the file.
    if (c.before) std::ofstream(file, std::ios::binary) << *c.before;
    // In the last case "a k1" has no final line end, so a line end must be added first; otherwise
    // the entry would run on as "a k1[h]:2222 ...".
    AppendKnownHost(file, line);
    EXPECT_EQ(test::ReadFileBytes(file), c.after);
  }
}

TEST(SshHostKeyTest, AnUnwritableFileIsAnError) {
  test::ScopedTempDir dir;
  // The directory "brak" is never created, so the file cannot be opened and the failure must
  // surface as runtime_error rather than a lost key.
  EXPECT_THROW(AppendKnownHost(dir.path() / "brak" / "known_hosts", "h k"), std::runtime_error);
}

// As ssh-keygen -l shows them, so that the user can compare with what the server's keeper reads.
TEST(SshHostKeyTest, FingerprintsAreOpenSshs) {
  const struct {
    const char* base64;
    const char* type;
    const char* fingerprint;
  } keys[] = {
      {"AAAAC3NzaC1lZDI1NTE5AAAAIGEEuDEamQo32YX6IYTDCRcNJUdEg0BmAKJTvZRRu8vu", "ssh-ed25519",
       "SHA256:7nG14F7cKtyvxtK9833PLZ/vrZIy9mj9Q/u3nGzTQ40"},
      {"AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBKfhbG+zuzjncA7qNmaYfUGTl6sXQmVtpo/"
       "z2Jika12u1/mnHXQd5xGU7qK5SxEQiEd6lBFI4gwq4Uc28MkNPa4=",
       "ecdsa-sha2-nistp256", "SHA256:G0k4IVEeVm5JDWxMHhDAcMCXQPIdJ99yUZNDUkXXJfw"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.type);
    // Only the blob is passed in, so the type name checked next comes from the blob itself.
    const SshHostKey key = SshHostKey::FromBase64(k.base64);
    EXPECT_EQ(key.TypeName(), k.type);
    EXPECT_EQ(key.Fingerprint(), k.fingerprint);
    // The line is the host as given, the type name and the unchanged base64 text, separated by
    // single spaces.
    EXPECT_EQ(key.KnownHostsLine("h"), std::string("h ") + k.type + " " + k.base64);
  }
}

// A changed key takes the place of the old key's lines for that server and nothing else.
TEST(SshHostKeyTest, AnAcceptedChangedKeyReplacesTheOldOne) {
  const std::string old_key =
      "AAAAC3NzaC1lZDI1NTE5AAAAIGEEuDEamQo32YX6IYTDCRcNJUdEg0BmAKJTvZRRu8vu";
  const std::string new_key =
      "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBKfhbG+zuzjncA7qNmaYfUGTl6sXQmVtpo/"
      "z2Jika12u1/mnHXQd5xGU7qK5SxEQiEd6lBFI4gwq4Uc28MkNPa4=";
  test::ScopedTempDir dir;
  const auto file = dir.path() / "known_hosts";
  // The file holds five lines: a comment line naming the host, the host alone, another host ended
  // by CRLF, a line naming both hosts, and the same host on port 22 with no final line end.
  std::ofstream(file, std::ios::binary) << "# [h]:2222 ssh-ed25519 " << old_key << "\n"
                                        << "[h]:2222 ssh-ed25519 " << old_key << "\n"
                                        << "inny ssh-ed25519 " << old_key << "\r\n"
                                        << "inny,[h]:2222 ssh-ed25519 " << old_key << "\n"
                                        << "[h]:22 ssh-ed25519 " << old_key;
  StoreAcceptedHostKey(file, {"h:2222", "[h]:2222", SshHostKey::FromBase64(new_key),
                              SshHostKey::FromBase64(old_key)});
  // Both lines naming [h]:2222 with the old key are gone, including the one shared with "inny".
  // The comment line, the CRLF line and the port 22 entry stay byte for byte. The port 22 line
  // gains a "\n" so the new key's line can follow it.
  EXPECT_EQ(test::ReadFileBytes(file), "# [h]:2222 ssh-ed25519 " + old_key + "\n" +
                                           "inny ssh-ed25519 " + old_key + "\r\n" +
                                           "[h]:22 ssh-ed25519 " + old_key + "\n" +
                                           "[h]:2222 ecdsa-sha2-nistp256 " + new_key + "\n");
  // No file named known_hosts.nowy may remain in the directory once the store returns.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "known_hosts.nowy"));
}

}  // namespace
}  // namespace kvx
