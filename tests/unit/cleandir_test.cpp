// Tree removal on real directories under Wine. The trace lines are read back
// from the trace file of a temporary installation directory.
#include "fsutil/cleandir.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/xmalloc.h"
#include "fsutil/dirlist.h"
#include "support/tracefile.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

class CleanDirTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(trace_.open("cdtest")); }
  static void TearDownTestSuite() { trace_.remove(); }

  void SetUp() override {
    base_ = winfs::make_temp_dir("cleandir");
    ASSERT_FALSE(base_.empty());
    root_ = base_ + "\\root";
    log_level = 20;
    trace_.mark();
  }
  void TearDown() override { winfs::remove_tree(base_); }

  // clean_dir's trace lines written since the test began, from the function
  // name on (time stamp, level letter, codes and process tag cut off after a
  // check of the codes). The listing's own lines are left out.
  std::vector<std::string> new_trace() const {
    std::vector<std::string> out;
    for (const auto& line : trace_.new_lines()) {
      size_t at = line.find(") clean_dir");
      if (at == std::string::npos) continue;
      EXPECT_NE(std::string::npos, line.find("00010030 cdtest (")) << line;
      out.push_back(line.substr(at + 2));
    }
    return out;
  }

  void file(const std::string& rel, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    std::string path = root_ + "\\" + rel;
    ASSERT_TRUE(winfs::write_file(path, rel)) << path;
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
  }
  void dir(const std::string& rel) { ASSERT_TRUE(winfs::make_dir(root_ + "\\" + rel)); }

  static inline TraceFile trace_;
  std::string base_, root_;
};

TEST_F(CleanDirTest, MissingPathIsSuccess) {
  log_level = 60;
  EXPECT_NE(0, clean_dir(root_.c_str()));
  EXPECT_FALSE(winfs::exists(root_));
  // The failed look-up's system error ends the line, with the system's text.
  char text[256];
  ASSERT_NE(0, log_system_text(ERROR_FILE_NOT_FOUND, text, sizeof text));
  EXPECT_EQ((std::vector<std::string>{"clean_dir: Entering",
                                      std::string("clean_dir [L49]: Normal end... (2: ") + text + ")"}),
            new_trace());
}

TEST_F(CleanDirTest, SingleReadOnlyHiddenSystemFileIsRemoved) {
  ASSERT_TRUE(winfs::make_dir(root_));
  file("f.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  log_level = 60;
  EXPECT_NE(0, clean_dir((root_ + "\\f.txt").c_str()));
  EXPECT_FALSE(winfs::exists(root_ + "\\f.txt"));
  EXPECT_EQ((std::vector<std::string>{"clean_dir: Entering", "clean_dir [L62]: Normal end..."}),
            new_trace());
}

TEST_F(CleanDirTest, TreeWithProtectedFilesAndNestedDirectoriesIsRemovedWhole) {
  ASSERT_TRUE(winfs::make_dir(root_));
  file("plain.txt");
  file("ro.txt", FILE_ATTRIBUTE_READONLY);
  file("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  file("system.txt", FILE_ATTRIBUTE_SYSTEM);
  dir("a");
  file("a\\ro.txt", FILE_ATTRIBUTE_READONLY);
  dir("a\\b");
  dir("a\\b\\c");
  file("a\\b\\c\\deep.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  dir("a\\empty");
  int used = stxmemused;
  log_level = 60;

  EXPECT_NE(0, clean_dir(root_.c_str()));
  EXPECT_FALSE(winfs::exists(root_));
  EXPECT_EQ(used, stxmemused) << "every listing released";
  // One call per directory, each ending normally; nothing at level 10.
  std::vector<std::string> lines = new_trace();
  int entering = 0, normal = 0;
  for (const auto& l : lines) {
    entering += l == "clean_dir: Entering";
    normal += l == "clean_dir: Normal end...";
  }
  EXPECT_EQ(5, entering);
  EXPECT_EQ(5, normal);
  EXPECT_EQ(10u, lines.size());
}

// A file held open without delete sharing cannot be erased: the removal stops
// there, leaving what it had not reached, and each level reports its failure.
TEST_F(CleanDirTest, FileInUseStopsTheRemovalAtEveryLevel) {
  ASSERT_TRUE(winfs::make_dir(root_));
  for (const char* n : {"f1.txt", "f2.txt", "f3.txt"}) file(n);
  dir("sub");
  for (const char* n : {"s1.txt", "s2.txt", "locked.txt", "s3.txt", "s4.txt"})
    file(std::string("sub\\") + n);
  const std::string locked = root_ + "\\sub\\locked.txt";
  HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);

  // What the removal reaches first is decided by the listing order.
  std::vector<std::string> top = listing_names(root_);
  std::vector<std::string> inner = listing_names(root_ + "\\sub");
  int used = stxmemused;

  EXPECT_EQ(0, clean_dir(root_.c_str()));
  EXPECT_EQ(used, stxmemused) << "listings of both levels released";

  std::vector<std::string> lines = new_trace();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(0u, lines[0].find("clean_dir: Unable to erase file '" + locked + "'")) << lines[0];
  EXPECT_EQ("clean_dir [L84]: Bad end...", lines[1].substr(0, 27)) << lines[1];
  EXPECT_EQ("clean_dir: Unable to remove directory '" + root_ + "\\sub'", lines[2]);
  EXPECT_EQ("clean_dir [L90]: Bad end...", lines[3]);

  auto check_level = [](const std::string& dir, const std::vector<std::string>& order,
                        const std::string& stop) {
    bool reached = true;
    for (const auto& name : order) {
      SCOPED_TRACE(dir + "\\" + name);
      if (name == stop) {
        reached = false;
        EXPECT_TRUE(winfs::exists(dir + "\\" + name));
        continue;
      }
      EXPECT_EQ(!reached, winfs::exists(dir + "\\" + name));
    }
  };
  check_level(root_, top, "sub");
  check_level(root_ + "\\sub", inner, "locked.txt");

  CloseHandle(h);
  EXPECT_NE(0, clean_dir(root_.c_str()));
  EXPECT_FALSE(winfs::exists(root_));
}

TEST_F(CleanDirTest, SingleFileInUseFails) {
  ASSERT_TRUE(winfs::make_dir(root_));
  file("busy.txt");
  const std::string busy = root_ + "\\busy.txt";
  HANDLE h = CreateFileA(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(0, clean_dir(busy.c_str()));
  CloseHandle(h);
  EXPECT_TRUE(winfs::exists(busy));
  std::vector<std::string> lines = new_trace();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, lines[0].find("clean_dir: Unable to erase file '" + busy + "'")) << lines[0];
  EXPECT_EQ("clean_dir [L60]: Bad end...", lines[1].substr(0, 27)) << lines[1];
}

}  // namespace
