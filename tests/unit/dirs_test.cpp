#include "fsutil/dirs.h"

#include <direct.h>
#include <gtest/gtest.h>

#include <cctype>

#include "support/winfs.h"

namespace {

class Dirs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = winfs::make_temp_dir("dirs");
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override {
    _chdir("C:\\");
    winfs::remove_tree(root);
  }
  std::string root;
};

TEST_F(Dirs, MakeDirPathCreatesEveryLevelAndCollapsesDoubledSeparators) {
  std::string deep = root + "\\a\\\\b\\c";
  EXPECT_EQ(make_dir_path(deep.c_str(), 0755), 0);
  EXPECT_TRUE(winfs::is_dir(root + "\\a\\b\\c"));
  EXPECT_EQ(winfs::list_names(root + "\\a"), std::vector<std::string>{"b"});
  EXPECT_EQ(make_dir_path(deep.c_str(), 0755), 0);  // already there
}

TEST_F(Dirs, MakeDirPathFailsUnderAFile) {
  ASSERT_TRUE(winfs::write_file(root + "\\file", "x"));
  EXPECT_EQ(make_dir_path((root + "\\file\\sub").c_str(), 0755), -1);
  std::string too_long = root + "\\" + std::string(2100, 'n') + "\\x";
  EXPECT_EQ(make_dir_path(too_long.c_str(), 0755), -1);
}

TEST_F(Dirs, MymkdirRefusesAnExistingDirectory) {
  std::string dir = root + "\\new";
  EXPECT_EQ(mymkdir(dir.c_str(), 420), 0);
  EXPECT_EQ(mymkdir(dir.c_str(), 420), -1);
}

TEST_F(Dirs, MychdirSwitchesDriveThenDirectory) {
  // root is a full path such as C:\users\...\Temp\dirs-...; give its drive
  // letter in lower case.
  ASSERT_EQ(root[1], ':');
  std::string lower = root;
  lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  ASSERT_EQ(_chdrive(26), 0);  // start from Z:
  EXPECT_EQ(mychdir(lower.c_str()), 0);
  EXPECT_EQ(_getdrive(), std::toupper(static_cast<unsigned char>(root[0])) - 'A' + 1);
  char cwd[1024];
  ASSERT_NE(_getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STRCASEEQ(cwd, root.c_str());

  ASSERT_TRUE(winfs::make_dir(root + "\\sub"));
  EXPECT_EQ(mychdir("sub"), 0);  // no drive letter: only the directory changes
  ASSERT_NE(_getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STRCASEEQ(cwd, (root + "\\sub").c_str());
  EXPECT_EQ(mychdir("Q:\\nowhere"), -1);  // unmapped drive
}

}  // namespace
