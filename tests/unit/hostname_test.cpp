// The local host name from the system.
#include "net/hostname.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

TEST(MyGetHostName, LowerCaseNameOrEmptyOnFailure) {
  char name[1024];
  std::memset(name, 'X', sizeof name);
  ASSERT_NE(0, mygethostname(name, sizeof name));
  std::string text(name);
  EXPECT_FALSE(text.empty());
  for (char c : text) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << text;

  // A buffer too small for the name fails and leaves it empty, never cut.
  char tiny[1] = {'X'};
  EXPECT_EQ(0, mygethostname(tiny, sizeof tiny));
  EXPECT_EQ('\0', tiny[0]);
}

}  // namespace
