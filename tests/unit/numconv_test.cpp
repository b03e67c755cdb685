/*
 * Holds myatoi to three groups of input: ordinary decimal text, text with no leading number, which
 * gives 0, and values outside the int range, which give the nearest limit.
 */
#include "base/numconv.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(Myatoi, ConvertsAsAtoiAndSaturatesWhatDoesNotFit) {
  static const struct {
    const char* text;
    int value;
  } cases[] = {
      {"80", 80},
      {"  \t\n-12abc", -12},
      {"+7", 7},
      {"", 0},
      {"x12", 0},
      {"- 5", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"4294967296", INT_MAX},  // wraps to 0 when cut to 32 bits
      {"00000000000000000000042", 42},
      {"99999999999999999999999999", INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(myatoi(c.text), c.value);
  }
  EXPECT_EQ(myatoi(nullptr), 0);
}

TEST(Myatoi, AHugeNumberSaturates) {
  // Two million digits overflow an accumulator of any integer width many times over, so the
  // conversion has to saturate along the way.
  std::string digits(2 * 1024 * 1024, '9');
  EXPECT_EQ(myatoi(digits.c_str()), INT_MAX);
  EXPECT_EQ(myatoi(("-" + digits).c_str()), INT_MIN);
}

}  // namespace
