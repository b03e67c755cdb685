// The disk report's text, from given volumes: rows, capacity failures, the
// mount-point lines, and the report's own failures.
#include "probes/diskinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "probes/volumes.h"
#include "support/winfs.h"

namespace {

// Checks the text that write_disk_info puts into its file, using fakes in place of the system's
// volume calls. SetUp saves the diskinfo_os table and installs the fakes; TearDown puts it back.
// The fakes take no context argument, so a test describes its drives through set_drives and
// g_volumes, and the fakes answer from those globals. Mount-point searches live in g_searches from
// first to close, which lets a test see whether a search was left open.
struct fake_volume {
  bool info_ok;
  std::string label, fs;
  DWORD flags;
  bool space_ok;
  unsigned long long total, free_bytes, avail;
  std::vector<std::string> mounts;   // names relative to the root
  std::map<std::string, std::string> targets;  // full path -> volume name
};

std::map<std::string, fake_volume> g_volumes;  // by root, "c:\"
std::string g_drives;
// Kept apart from the size of g_drives so that a test can report a length that does not match the
// list.
unsigned long g_drives_result;
// Open mount-point searches: the root and the next index.
std::map<HANDLE, std::pair<std::string, size_t>> g_searches;
int g_closed;

// Copies no more than the caller's size, but returns the length the test chose whatever was
// copied.
unsigned long fake_drive_strings(unsigned long size, char* buffer) {
  std::memcpy(buffer, g_drives.data(), std::min<size_t>(size, g_drives.size()));
  return g_drives_result;
}

BOOL WINAPI fake_info(LPCSTR root, LPSTR label, DWORD label_size, LPDWORD serial, LPDWORD maxlen,
                      LPDWORD flags, LPSTR fs, DWORD fs_size) {
  // The report has to pass null for the two values it does not use, and 1024-byte buffers for both
  // texts.
  EXPECT_EQ(nullptr, serial);
  EXPECT_EQ(nullptr, maxlen);
  EXPECT_EQ(1024u, label_size);
  EXPECT_EQ(1024u, fs_size);
  auto it = g_volumes.find(root);
  // A root without an entry fails here and in fake_space, which is how a drive without a medium is
  // played.
  if (it == g_volumes.end() || !it->second.info_ok) return FALSE;
  std::snprintf(label, label_size, "%s", it->second.label.c_str());
  std::snprintf(fs, fs_size, "%s", it->second.fs.c_str());
  *flags = it->second.flags;
  return TRUE;
}

BOOL WINAPI fake_space(LPCSTR root, PULARGE_INTEGER avail, PULARGE_INTEGER total,
                       PULARGE_INTEGER free_bytes) {
  auto it = g_volumes.find(root);
  if (it == g_volumes.end() || !it->second.space_ok) return FALSE;
  avail->QuadPart = it->second.avail;
  total->QuadPart = it->second.total;
  free_bytes->QuadPart = it->second.free_bytes;
  return TRUE;
}

bool next_name(HANDLE h, LPSTR name, DWORD size) {
  // Both names are references into the map, so index++ below moves the stored position. A handle
  // that is not open makes at() throw.
  auto& [root, index] = g_searches.at(h);
  const auto& mounts = g_volumes.at(root).mounts;
  if (index >= mounts.size()) return false;
  std::snprintf(name, size, "%s", mounts[index++].c_str());
  return true;
}

HANDLE WINAPI fake_first(LPCSTR root, LPSTR name, DWORD size) {
  auto it = g_volumes.find(root);
  // An empty list opens no search, so there is nothing to close for such a volume.
  if (it == g_volumes.end() || it->second.mounts.empty()) return INVALID_HANDLE_VALUE;
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(100 + g_searches.size()));
  g_searches[h] = {root, 0};
  next_name(h, name, size);
  return h;
}

BOOL WINAPI fake_next(HANDLE h, LPSTR name, DWORD size) { return next_name(h, name, size); }

BOOL WINAPI fake_close(HANDLE h) {
  g_closed++;
  // A second close of the same handle finds nothing to erase and returns FALSE, but g_closed still
  // counts it.
  return g_searches.erase(h) == 1;
}

BOOL WINAPI fake_volume_name(LPCSTR path, LPSTR target, DWORD size) {
  for (const auto& [root, v] : g_volumes) {
    auto t = v.targets.find(path);
    if (t != v.targets.end()) {
      std::snprintf(target, size, "%s", t->second.c_str());
      return TRUE;
    }
  }
  return FALSE;
}

class DiskinfoTest : public testing::Test {
 protected:
  void SetUp() override {
    _putenv("USE_DISK_DRIVE=");  // drives A: and B: are skipped unless it is set
    saved_ = diskinfo_os;
    diskinfo_os = {fake_info, fake_space, fake_first, fake_next, fake_close, fake_volume_name};
    volume_drive_strings = fake_drive_strings;
    g_volumes.clear();
    g_searches.clear();
    g_closed = 0;
    dir_ = winfs::make_temp_dir("diskinfo");
    path_ = dir_ + "\\diskinfo.txt";
  }
  void TearDown() override {
    diskinfo_os = saved_;
    winfs::remove_tree(dir_);
  }

  // Builds the double-terminated list: "AC" becomes "A:\", zero, "C:\", zero, zero. That is 9
  // bytes, and the result is 8 because the final zero is not counted.
  static void set_drives(const std::string& letters) {
    g_drives.clear();
    for (char l : letters) g_drives += std::string(1, l) + ":\\" + '\0';
    g_drives += '\0';
    g_drives_result = static_cast<unsigned long>(g_drives.size() - 1);
  }

  diskinfo_calls saved_;
  std::string dir_, path_;
};

const std::string kHeader =
    "Volume         Vol Name       File System    Total Size     Free Size      \r\n";

TEST_F(DiskinfoTest, RowsAndMountPointLinesForEachKindOfVolume) {
  set_drives("ACDEF");
  // A: skipped (no USE_DISK_DRIVE); C: two mount points, the second one's
  // target unreadable; D: no medium; E: mount points supported, none there;
  // F: a label of 15 characters or more shifts its row.
  g_volumes["a:\\"] = {true, "FLOPPY", "FAT", 0, true, 1, 1, 1, {}, {}};
  // The free size is 2^32, whose low 32 bits are zero, so a report using only that half would
  // print 0. The available size, 7, differs from it to show which of the two is printed.
  g_volumes["c:\\"] = {true, "SYSTEM", "NTFS", 0x80, true, 5000000000123ull, 4294967296ull, 7,
                       {"mnt\\one\\", "mnt\\two\\"},
                       {{"c:\\mnt\\one\\", "\\\\?\\Volume{0001}\\"}}};
  // The largest 64-bit value has 20 digits, so it overruns its 15-character column and the next
  // value follows without a space.
  g_volumes["e:\\"] = {true, "", "NTFS", 0x8a, true, 18446744073709551615ull, 0, 0, {}, {}};
  g_volumes["f:\\"] = {true, "A-VERY-LONG-LABEL", "FAT32", 0, true, 10, 9, 9, {}, {}};

  ASSERT_EQ(-1, write_disk_info(path_.c_str()));
  // Columns are padded to 15 characters and longer values are not cut. Since d: comes straight
  // after e:, its mount-point line also shows that the flags of e: are not carried over.
  std::string expected = kHeader +
      // Drives come in reverse order of the system's list.
      "f:\\            A-VERY-LONG-LABELFAT32          10             9              \r\n"
      "This file system does not support Volume Mount Points.\r\n"
      "e:\\                           NTFS           18446744073709551615"
      "0              \r\n"
      "No volume mount points found!\r\n"
      "d:\\" + std::string(12 + 15 + 15, ' ') +
      "Impossible to get the capacity of the volume 'd:\\'\r\n"
      "This file system does not support Volume Mount Points.\r\n"
      "c:\\            SYSTEM         NTFS           5000000000123  4294967296     \r\n"
      "Mount Point: mnt\\one\\\r\n"
      "\tTarget of the volume mount point is \\\\?\\Volume{0001}\\.\r\n"
      "Mount Point: mnt\\two\\\r\n"
      "\tAttempt to get Volume Name for c:\\mnt\\two\\ failed.\r\n";
  EXPECT_EQ(expected, winfs::read_file(path_));
  // Of the reported volumes, c: alone has mount points, hence one close.
  EXPECT_EQ(1, g_closed) << "the mount-point search is closed";
  EXPECT_TRUE(g_searches.empty());
}

TEST_F(DiskinfoTest, FailuresOfTheReportItself) {
  testing::internal::CaptureStdout();
  std::string missing = dir_ + "\\no\\diskinfo.txt";
  EXPECT_EQ(0, write_disk_info(missing.c_str()));
  EXPECT_EQ("Unable to open the file '" + missing + "'\n", testing::internal::GetCapturedStdout());

  set_drives("C");
  // The list for one drive is 5 bytes long; a returned length of 600 must be taken as a failure.
  g_drives_result = 600;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, write_disk_info(path_.c_str()));
  EXPECT_EQ("Impossible to get the list of volumes\n", testing::internal::GetCapturedStdout());
  // The header stays in the file although the report failed.
  EXPECT_EQ(kHeader, winfs::read_file(path_));
}

}  // namespace
