/*
 * Checks directory creation, path classification and directory changes against the real file
 * system, working below the fixture's dir_. Creation and change calls are expected to give 0 on
 * success and -1 on failure, while examine_path returns a kind and hands back an error code
 * through a pointer. The current drive and directory belong to the whole process, so teardown
 * resets them.
 */
#include "fsutil/dirs.h"

#include <direct.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <cctype>

#include "support/tempdir.h"
#include "support/winfs.h"

namespace {

class Dirs : public TempDirTest {
 protected:
  Dirs() : TempDirTest("dirs") {}
  void TearDown() override {
    // Windows won't delete a directory that is a process's current one, so leave dir_ before the
    // base class tears down.
    _chdir("C:\\");
    TempDirTest::TearDown();
  }
};

TEST_F(Dirs, MakeDirPathCreatesEveryLevelAndCollapsesDoubledSeparators) {
  // The literal spells \a\\b\c, with two separators between a and b.
  std::string deep = dir_ + "\\a\\\\b\\c";
  EXPECT_EQ(make_dir_path(deep.c_str(), 0755), 0);
  EXPECT_TRUE(winfs::is_dir(dir_ + "\\a\\b\\c"));
  EXPECT_EQ(winfs::list_names(dir_ + "\\a"), std::vector<std::string>{"b"});
  EXPECT_EQ(make_dir_path(deep.c_str(), 0755), 0);  // already there
}

TEST_F(Dirs, MakeDirPathFailsUnderAFile) {
  ASSERT_TRUE(winfs::write_file(dir_ + "\\file", "x"));
  EXPECT_EQ(make_dir_path((dir_ + "\\file\\sub").c_str(), 0755), -1);
  // One component of 2100 characters exceeds the Windows name limit, so this fails with no file in
  // the way.
  std::string too_long = dir_ + "\\" + std::string(2100, 'n') + "\\x";
  EXPECT_EQ(make_dir_path(too_long.c_str(), 0755), -1);
}

TEST_F(Dirs, MymkdirRefusesAnExistingDirectory) {
  std::string dir = dir_ + "\\new";
  EXPECT_EQ(mymkdir(dir.c_str(), 420), 0);
  EXPECT_EQ(mymkdir(dir.c_str(), 420), -1);
}

// What a directory to write in may turn out to be. The device is Linux's
// /dev/null, which Wine shows on Z:.
TEST_F(Dirs, ExaminePathTellsWhatIsThere) {
  ASSERT_TRUE(winfs::write_file(dir_ + "\\file", "x"));
  const struct {
    std::string path;
    path_kind kind;
    unsigned long error;  // for unknown
  } cases[] = {
      {dir_, path_kind::directory, 0},
      {dir_ + "\\", path_kind::directory, 0},
      {dir_ + "\\file", path_kind::file, 0},
      {"Z:\\dev\\null", path_kind::device, 0},
      {dir_ + "\\missing", path_kind::missing, 0},
      {dir_ + "\\missing\\below", path_kind::missing, 0},
      {dir_ + "\\file\\below", path_kind::missing, 0},
      {dir_ + "\\a<b", path_kind::unknown, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A nonzero start value exposes a call that returns unknown without setting the error.
    unsigned long error = 12345;
    EXPECT_EQ(c.kind, examine_path(c.path.c_str(), &error));
    if (c.kind == path_kind::unknown) {
      EXPECT_EQ(c.error, error);
    }
  }
}

TEST_F(Dirs, MychdirSwitchesDriveThenDirectory) {
  // dir_ is a full path such as C:\users\...\Temp\dirs-...; give its drive
  // letter in lower case.
  ASSERT_EQ(dir_[1], ':');
  std::string lower = dir_;
  lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  ASSERT_EQ(_chdrive(26), 0);  // start from Z:
  EXPECT_EQ(mychdir(lower.c_str()), 0);
  // _getdrive counts from A as 1, so C gives 'C' - 'A' + 1 = 3.
  EXPECT_EQ(_getdrive(), std::toupper(static_cast<unsigned char>(dir_[0])) - 'A' + 1);
  char cwd[1024];
  ASSERT_NE(_getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STRCASEEQ(cwd, dir_.c_str());

  ASSERT_TRUE(winfs::make_dir(dir_ + "\\sub"));
  // Relative to dir_, which the earlier call made current.
  EXPECT_EQ(mychdir("sub"), 0);  // no drive letter: only the directory changes
  ASSERT_NE(_getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STRCASEEQ(cwd, (dir_ + "\\sub").c_str());
  EXPECT_EQ(mychdir("Q:\\nowhere"), -1);  // unmapped drive
}

}  // namespace
