/*
 * ParseProgramVersion takes exactly four dot-separated decimal parts, each from 0 to 65535, and
 * returns an empty result for anything else. Parsed versions compare part by part as numbers.
 */
#include "update/program_version.h"

#include <gtest/gtest.h>

#include <string>

namespace kvx {
namespace {

TEST(ProgramVersion, FourNumbersComparedAsNumbers) {
  const struct {
    const char* lower;
    const char* higher;
  } ordered[] = {{"3.0.0.9", "3.0.0.10"}, {"9.9.9.9", "10.0.0.0"}, {"2.9.0.0", "3.0.0.0"},
                 {"0.0.0.0", "65535.0.0.0"}};
  for (const auto& pair : ordered) {
    SCOPED_TRACE(std::string(pair.lower) + " < " + pair.higher);
    const auto lower = ParseProgramVersion(pair.lower);
    const auto higher = ParseProgramVersion(pair.higher);
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(*lower, *higher);
  }
  // The refused forms include a part over 65535, leading zeros, signs, trailing characters or
  // spaces, and a value too large for any integer.
  const char* refused[] = {"", "3", "3.0.0", "3.0.0.0.0", "3.0.0.", ".3.0.0.0", "3..0.0",
                           "03.0.0.0", "3.0.0.65536", "3.0.0.-1", "3.0.0.1a", "3.0.0.1 ",
                           "3,0,0,1", "99999999999.0.0.0"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseProgramVersion(text));
  }
}

}  // namespace
}  // namespace kvx
