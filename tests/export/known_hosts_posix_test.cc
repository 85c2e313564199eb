/*
 * Checks on POSIX that StoreAcceptedHostKey writes known_hosts with owner-only permissions, both
 * when adding a key and when replacing one. It must also throw when the path is a symbolic link or
 * a FIFO, leaving the path and the link's target untouched.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "export/ssh_host_key.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

// The file decides which servers are trusted: private when made, and whatever another user put
// in its place is refused, its target left alone.
TEST(KnownHostsPosixTest, TheFileIsPrivateAndNeverFollowed) {
  const SshHostKey key = SshHostKey::FromBase64(
      "AAAAC3NzaC1lZDI1NTE5AAAAIGEEuDEamQo32YX6IYTDCRcNJUdEg0BmAKJTvZRRu8vu");
  // With no stored key the offer stands for a new server; with one it stands for a replacement,
  // and the same key is offered in both.
  const SshHostKeyOffer added{"h:2222", "[h]:2222", key, std::nullopt};
  const SshHostKeyOffer replaced{"h:2222", "[h]:2222", key, SshHostKey{"x"}};
  {
    test::ScopedTempDir dir;
    StoreAcceptedHostKey(dir.path() / "known_hosts", added);
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() / "known_hosts").c_str(), &status), 0);
    // Masking with 0777 keeps only the permission bits, and 0600 means owner read and write only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    StoreAcceptedHostKey(dir.path() / "known_hosts", replaced);
    ASSERT_EQ(::stat((dir.path() / "known_hosts").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  const struct {
    const char* name;
    bool fifo;
    const SshHostKeyOffer* offer;
  } cases[] = {{"link, new key", false, &added},
               {"link, changed key", false, &replaced},
               {"FIFO, new key", true, &added},
               {"FIFO, changed key", true, &replaced}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTempDir dir;
    const auto file = dir.path() / "known_hosts";
    const auto target = dir.path() / "cel";
    std::ofstream(target) << "cudzy\n";
    // A FIFO is not a link either, so the refusal is not limited to symbolic links.
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(target, file);
    }
    EXPECT_THROW(StoreAcceptedHostKey(file, *c.offer), std::runtime_error);
    // The target keeps its content, so nothing was written through the link.
    EXPECT_EQ(test::ReadFileBytes(target), "cudzy\n");
    EXPECT_EQ(std::filesystem::is_fifo(file), c.fifo);
    EXPECT_EQ(std::filesystem::is_symlink(file), !c.fifo);
  }
}

}  // namespace
}  // namespace kvx
