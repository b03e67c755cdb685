// The volume list, fed given drive-strings buffers: order, lower-case names,
// the skipping rule for drives before C:, and its failure results.
#include "probes/volumes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/xmalloc.h"
#include "config/installdir.h"
#include "config/prefs.h"
#include "config/qmxlist.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// The drive strings the fake system call hands out, and its result.
std::string g_drives;
unsigned long g_result;

// The returned length is independent of the bytes copied, so a test can report a count that does
// not match the buffer. The copy is capped at the caller's size.
unsigned long fake_drive_strings(unsigned long size, char* buffer) {
  std::memcpy(buffer, g_drives.data(), std::min<size_t>(size, g_drives.size()));
  return g_result;
}

// Entries of four bytes, "X:\" and a zero each, then the empty entry.
void set_drives(std::vector<std::string> letters) {
  g_drives.clear();
  for (const std::string& l : letters) g_drives += l + ":\\" + '\0';
  g_drives += '\0';
  // The final empty entry is left out of the length: A and C give 9 bytes in the buffer and a
  // result of 8.
  g_result = static_cast<unsigned long>(g_drives.size() - 1);
}

// The list walked from the head as "NOM/ISDIR" texts.
std::vector<std::string> walk(plist* list) {
  std::vector<std::string> out;
  for (plist_record* r = list->records; r != nullptr; r = r->next) {
    char** nom = plist_record_get(r, "NOM");
    char** kind = plist_record_get(r, "ISDIR");
    // A record lacking either property shows "?" in its place, so the comparison fails with
    // readable text instead of dereferencing null.
    out.push_back(std::string(nom ? *nom : "?") + "/" + (kind ? *kind : "?"));
  }
  return out;
}

using names = std::vector<std::string>;

class VolumesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = winfs::make_temp_dir("volumes-install");
    // Set before log_init; the trace test later reads its log file under this same directory.
    toluma_dir = xstrdup(install_.c_str());
    ASSERT_EQ(0, log_init(1, "vltest", "VLTEST", "vltest", 0, "test"));
  }
  static void TearDownTestSuite() { winfs::remove_tree(install_); }

  void SetUp() override {
    volume_drive_strings = fake_drive_strings;
    // With the Microsoft runtime, an empty value after the equals sign removes the variable, so
    // each test starts with it unset.
    _putenv("USE_DISK_DRIVE=");
    pref_table = nullptr;
    qmx_list = nullptr;
    list_ = plist_new();
    ASSERT_NE(nullptr, list_);
    log_level = 40;
  }
  void TearDown() override {
    _putenv("USE_DISK_DRIVE=");
    qmx_list = nullptr;
    plist_free(list_);
  }

  static inline std::string install_;
  plist* list_ = nullptr;
};

// The expected lists run in reverse drive order, between raw_device first and the parent entry
// last. Once C: has been met, later letters are kept whatever they are: A, C, B drops a: but keeps
// b:.
TEST_F(VolumesTest, DrivesBeforeCAreSkippedUnlessUseDiskDriveIsSet) {
  struct {
    const char* name;
    std::vector<std::string> drives;
    const char* use_disk_drive;  // environment value, null for unset
    names expected;
  } const cases[] = {
      {"A C D, unset", {"A", "C", "D"}, nullptr,
       {"raw_device:/v", "d:/v", "c:/v", "../d"}},
      {"A C D, set", {"A", "C", "D"}, "0",
       {"raw_device:/v", "d:/v", "c:/v", "a:/v", "../d"}},
      {"A B only, unset", {"A", "B"}, nullptr, {"raw_device:/v", "../d"}},
      {"lower-case letters", {"c", "Z"}, nullptr, {"raw_device:/v", "z:/v", "c:/v", "../d"}},
      {"the rule is disarmed for good", {"A", "C", "B"}, nullptr,
       {"raw_device:/v", "b:/v", "c:/v", "../d"}},
      {"no drives", {}, nullptr, {"raw_device:/v", "../d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one list, so each call must also discard the records left by the case before
    // it.
    set_drives(c.drives);
    _putenv(c.use_disk_drive ? "USE_DISK_DRIVE=0" : "USE_DISK_DRIVE=");
    EXPECT_EQ(1, liste_volume(list_));
    EXPECT_EQ(c.expected, walk(list_));
  }
}

// The environment cannot carry this case, since _putenv with an empty value deletes the variable;
// the property list can hold an empty string.
TEST_F(VolumesTest, AnEmptyValueFromTheConfigurationListCountsAsSet) {
  qmx_list = plist_new();
  // The stack record only serves to build the chain, whose head is then handed to the list.
  plist_record chain{nullptr, nullptr, nullptr};
  plist_add_prop(&chain, "USE_DISK_DRIVE", xstrdup(""));
  qmx_list->props = chain.props;
  set_drives({"A", "C"});
  EXPECT_EQ(1, liste_volume(list_));
  EXPECT_EQ((names{"raw_device:/v", "c:/v", "a:/v", "../d"}), walk(list_));
  plist_free(qmx_list);
}

TEST_F(VolumesTest, ASecondCallReplacesTheRecordsAndKeepsTheOwnChain) {
  plist_record chain{nullptr, nullptr, nullptr};
  plist_add_prop(&chain, "KEEP", xstrdup("me"));
  list_->props = chain.props;
  set_drives({"C", "D"});
  ASSERT_EQ(1, liste_volume(list_));
  set_drives({"E"});
  ASSERT_EQ(1, liste_volume(list_));
  EXPECT_EQ((names{"raw_device:/v", "e:/v", "../d"}), walk(list_));
  ASSERT_NE(nullptr, plist_get(list_, "KEEP"));
}

TEST_F(VolumesTest, TooManyDriveStringsGiveMinusOneWithTheParentOnly) {
  set_drives({"C"});
  // Only the reported length is excessive; the buffer still holds a valid C:, yet neither it nor
  // raw_device may appear.
  g_result = 513;
  EXPECT_EQ(-1, liste_volume(list_));
  EXPECT_EQ((names{"../d"}), walk(list_));

  // A full buffer without the final empty entry is read to its end only.
  g_drives.clear();
  // 128 entries of four bytes fill 512 bytes exactly. Repeated letters are not merged, so 128
  // drives plus raw_device and the parent make 130 records.
  for (int i = 0; i < 128; i++) g_drives += std::string("C:\\") + '\0';
  g_result = 511;
  EXPECT_EQ(1, liste_volume(list_));
  EXPECT_EQ(130u, walk(list_).size());
}

TEST_F(VolumesTest, EveryDriveIsTracedAlsoWhenSkipped) {
  std::string trace = install_ + "\\log\\vltest.lg1";
  // The log is shared by the whole suite, so its size beforehand marks where this call's lines
  // begin.
  size_t mark = winfs::read_file(trace).size();
  set_drives({"A", "C"});
  ASSERT_EQ(1, liste_volume(list_));
  std::vector<std::string> lines = winfs::split_lines(winfs::read_file(trace).substr(mark));
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" V00240008 ")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("liste_volume: adding: a:")) << lines[0];
  EXPECT_NE(std::string::npos, lines[1].find("liste_volume: adding: c:")) << lines[1];
}

}  // namespace
