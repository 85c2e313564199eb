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
    if (c.before) std::ofstream(file, std::ios::binary) << *c.before;
    AppendKnownHost(file, line);
    EXPECT_EQ(test::ReadFileBytes(file), c.after);
  }
}

TEST(SshHostKeyTest, AnUnwritableFileIsAnError) {
  test::ScopedTempDir dir;
  EXPECT_THROW(AppendKnownHost(dir.path() / "brak" / "known_hosts", "h k"), std::runtime_error);
}

}  // namespace
}  // namespace kvx
