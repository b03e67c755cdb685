#include "collector/spacecheck.h"

#include <direct.h>
#include <gtest/gtest.h>

#include <string>

#include "support/tempdir.h"
#include "support/winfs.h"
#include "tar/toltar.h"

namespace {

class SpaceCheck : public TempDirTest {
 protected:
  SpaceCheck() : TempDirTest("spacecheck") {}
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(_chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    _chdir("C:\\");
    TempDirTest::TearDown();
  }
};

// The estimate is what tar_dir then writes, byte for byte: files on and off
// block boundaries, an empty file, nested and empty directories, a long name.
TEST_F(SpaceCheck, EstimateIsTheSizeOfTheArchive) {
  ASSERT_TRUE(winfs::make_dir("tree"));
  ASSERT_TRUE(winfs::make_dir("tree\\sub"));
  ASSERT_TRUE(winfs::make_dir("tree\\sub\\empty"));
  const struct {
    const char* name;
    std::size_t size;
  } files[] = {{"tree\\zero", 0},         {"tree\\one", 1},         {"tree\\block", 512},
               {"tree\\sub\\over", 513},  {"tree\\sub\\big", 70000}, {"tree\\sub\\odd", 1023}};
  for (const auto& f : files) ASSERT_TRUE(winfs::write_file(f.name, std::string(f.size, 'x')));
  // A name no split fits: an extended header and its records come first.
  ASSERT_TRUE(winfs::write_file("tree\\sub\\" + std::string(200, 'n'), "long"));
  // Names over 100 bytes that a "/" splits into the prefix and name fields.
  const std::string split_dir = "tree\\" + std::string(60, 'd');
  ASSERT_TRUE(winfs::make_dir(split_dir));
  ASSERT_TRUE(winfs::write_file(split_dir + "\\" + std::string(60, 'e'), "e"));

  std::uint64_t estimate = 7;  // the estimate adds to what is there
  ASSERT_EQ(tar_size_estimate("tree", &estimate), -1);
  ASSERT_EQ(tar_dir("tree.tar", "tree"), -1);
  std::uint64_t archive = winfs::read_file(dir_ + "\\tree.tar").size();
  // 12 headers, the extended header and its records, the data blocks.
  EXPECT_EQ(archive, 512u * 12 + 1024 + 512 + 512 + 1024 + 70144 + 1024 + 512 + 512);
  EXPECT_EQ(estimate - 7, archive);
}

// What is gone takes nothing; what exists but cannot be opened by others is
// still counted when it is a file (nothing opens it), and named as the gap
// when it is a directory (it must be opened to be walked), the rest counted.
TEST_F(SpaceCheck, EstimateOfMissingAndHeldMembers) {
  std::uint64_t bytes = 0;
  estimate_gap gap{};
  EXPECT_EQ(tar_size_estimate("missing", &bytes, &gap), -1);
  EXPECT_EQ(bytes, 0u);
  EXPECT_STREQ(gap.path, "");

  ASSERT_TRUE(winfs::make_dir("held"));
  ASSERT_TRUE(winfs::write_file("held\\busy.log", "x"));
  HANDLE busy = CreateFileA("held\\busy.log", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tar_size_estimate("held", &bytes, &gap), -1);
  EXPECT_EQ(bytes, 512u * 2 + 512);
  EXPECT_STREQ(gap.path, "");
  EXPECT_EQ(tar_dir("held.tar", "held"), 0);
  CloseHandle(busy);

  ASSERT_TRUE(winfs::make_dir("held\\locked"));
  ASSERT_TRUE(winfs::write_file("held\\locked\\inside.log", std::string(5000, 'x')));
  HANDLE locked = CreateFileA("held\\locked", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  bytes = 0;
  EXPECT_EQ(tar_size_estimate("held", &bytes, &gap), 0);
  EXPECT_EQ(bytes, 512u * 2 + 512);
  EXPECT_STREQ(gap.path, "held\\locked");
  EXPECT_EQ(gap.error, static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  CloseHandle(locked);
}

// Each inner archive is written twice: beside the reports, then with a header
// in the final archive, which also holds the information directory as it
// stands and the TOLUMA_DIR file.
TEST(SpaceNeeded, CountsEachInnerArchiveOnItsVolumeAndInTheFinalArchive) {
  const std::uint64_t inner[] = {1024, 512, 0};
  space_need need = space_needed(inner, 3, 2048, 10);
  EXPECT_EQ(need.info, 1024u + 512 + 0);
  EXPECT_EQ(need.final, 2048u + (512 + 512) + (1024 + 512) + (512 + 512) + (0 + 512));
  need = space_needed(nullptr, 0, 1536, 512);
  EXPECT_EQ(need.info, 0u);
  EXPECT_EQ(need.final, 1536u + 512 + 512);
}

}  // namespace
