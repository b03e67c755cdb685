// Lengths as the system counts them, under the UTF-8 code page of the
// application manifest (linked into this test as into tolinfo.exe).
#include "base/textunits.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TextUnits, OneForEachLetterTwoForAnEmojiWhateverTheBytes) {
  const struct {
    const char* text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"C:\\Program Files (x86)", 22},
      {"\xd0\x96\xd0\x96", 2},              // two Cyrillic letters, two bytes each
      {"\xe6\x97\xa5\xe6\x9c\xac", 2},      // two Japanese letters, three bytes each
      {"\xf0\x9f\x98\x80", 2},              // one emoji, four bytes: a surrogate pair
      {"a\xf0\x9f\x98\x80z", 4},
      {"\xff", 1},                          // no character of UTF-8: one unit, as converted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.units, text_units(c.text));
    EXPECT_EQ(c.units, text_units(c.text, std::strlen(c.text)));
  }
  EXPECT_EQ(0u, text_units(nullptr));
  // The first bytes only: a directory of a ';'-separated list.
  EXPECT_EQ(1u, text_units("\xe6\x97\xa5;x", 3));
}

}  // namespace
