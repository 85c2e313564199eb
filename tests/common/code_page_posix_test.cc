#include <iconv.h>

#include <gtest/gtest.h>

#include "common/code_page.h"

namespace kvx {
namespace {

// The program's own Windows-1250 table against the system's converter, byte by byte.
TEST(CodePage, TableAgreesWithTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-8", kCp1250);
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b < 0x100; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    char in = static_cast<char>(b);
    char out[8];
    char* src = &in;
    char* dst = out;
    std::size_t left = 1, room = sizeof out;
    const bool defined = iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1);
    EXPECT_EQ(Cp1250ToUtf8(std::string(1, in)), defined ? std::string(out, dst) : "?");
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace kvx
