// File access layer on real files under Wine, and the file-time conversion
// from given times.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/tempdir.h"
#include "support/winfs.h"
#include "tar/toltar.h"
#include "trace/tracelog.h"

namespace {

class FileAccessTest : public TempDirTest {
 protected:
  FileAccessTest() : TempDirTest("tar-fileio") {}
};

// Builds a file time from a UTC calendar date. A date the system rejects fails the running test
// but still returns, with a zero file time.
FILETIME utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&t, &ft));
  return ft;
}

TEST(FiletimeToTime, CalendarCases) {
  struct Case {
    WORD y, mo, d, h, mi, s;
    std::int32_t expected;
  };
  // Times before 1970 come out as 0, not as negative numbers. The two 1972 rows are one second
  // apart across a leap day, 68255999 and 68256000, and the last row is the largest signed 32-bit
  // value.
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, 0},  // before 1970
      {1601, 1, 1, 0, 0, 0, 0},
      {1972, 2, 29, 23, 59, 59, 68255999},
      {1972, 3, 1, 0, 0, 0, 68256000},
      {2000, 2, 29, 12, 0, 0, 951825600},
      {2005, 3, 15, 12, 0, 0, 1110888000},
      {2024, 12, 31, 23, 59, 59, 1735689599},
      {2038, 1, 19, 3, 14, 7, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d);
    FILETIME ft = utc(c.y, c.mo, c.d, c.h, c.mi, c.s);
    // No case expects -7, so a conversion that leaves the output untouched fails.
    std::int32_t seconds = -7;
    filetime_to_time(&ft, &seconds);
    EXPECT_EQ(c.expected, seconds);
  }
}

TEST(ByHandleInformation, FileOfFiveGibKeepsItsFullSize) {
  BY_HANDLE_FILE_INFORMATION info{};
  info.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  // The high word counts units of 4 GiB and the low word adds 0x40000000, which is 1 GiB: together
  // 5 GiB, or 5 << 30.
  info.nFileSizeHigh = 1;
  info.nFileSizeLow = 0x40000000;
  // Only the low 16 bits of the link count reach the record, so 0x10003 becomes 3.
  info.nNumberOfLinks = 0x10003;
  info.ftLastWriteTime = utc(2005, 3, 15, 12, 0, 0);
  tol_stat st;
  EXPECT_EQ(DWORD{FILE_ATTRIBUTE_ARCHIVE}, by_handle_information_to_stat(&st, &info));
  EXPECT_EQ(5LL << 30, st.size);
  // 0x81B6 is octal 0100666: the regular-file type bits with read and write for everyone.
  EXPECT_EQ(0x81B6, st.mode);
  EXPECT_EQ(3, st.nlink);
  EXPECT_EQ(1u, st.dev);
  EXPECT_EQ(1u, st.rdev);
  EXPECT_EQ(1110888000, st.mtime);
  // The creation time was left at zero, which stands for the year 1601 and so converts to 0.
  EXPECT_EQ(0, st.ctime);
}

TEST_F(FileAccessTest, StatOfDirectoryFileAndTime) {
  std::string empty = dir_ + "\\empty.txt";
  std::string dated = dir_ + "\\dated.txt";
  ASSERT_TRUE(winfs::write_file(empty, ""));
  ASSERT_TRUE(winfs::write_file(dated, std::string(700, 'd')));
  // FILE_WRITE_ATTRIBUTES is all the access SetFileTime needs.
  HANDLE h = CreateFileA(dated.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  FILETIME when = utc(2005, 3, 15, 12, 0, 0);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  CloseHandle(h);

  tol_stat st;
  ASSERT_NE(0, mystat(dir_.c_str(), &st));
  // 0x41B6 is octal 0040666, the directory type bits with the same permissions as a file. The
  // search bits are not set here; fill_header adds them.
  EXPECT_EQ(0x41B6, st.mode);
  EXPECT_EQ(0, st.size);

  ASSERT_NE(0, mystat(empty.c_str(), &st));
  EXPECT_EQ(0x81B6, st.mode);
  EXPECT_EQ(0, st.size);

  ASSERT_NE(0, mystat(dated.c_str(), &st));
  EXPECT_EQ(700, st.size);
  EXPECT_EQ(1110888000, st.mtime);
}

// The status record must be the one the full per-handle file information
// gives, field for field: attributes, the three times, size and link count.
TEST_F(FileAccessTest, StatMatchesFullFileInformation) {
  std::string empty = dir_ + "\\empty.txt";
  std::string big = dir_ + "\\big.bin";
  std::string linked = dir_ + "\\linked.bin";
  ASSERT_TRUE(winfs::write_file(empty, ""));
  ASSERT_TRUE(winfs::write_file(big, std::string(70000, 'b')));
  // The second name raises the link count of big.bin to 2, which tells a real count from a
  // constant 1.
  ASSERT_TRUE(CreateHardLinkA(linked.c_str(), big.c_str(), nullptr));
  HANDLE h = CreateFileA(big.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // Three different times, so that a record with two of them swapped cannot pass.
  FILETIME created = utc(2003, 7, 1, 8, 0, 0), accessed = utc(2004, 2, 29, 9, 30, 0),
           written = utc(2005, 3, 15, 12, 0, 0);
  ASSERT_TRUE(SetFileTime(h, &created, &accessed, &written));
  CloseHandle(h);

  for (const std::string& path : {dir_, empty, big}) {
    SCOPED_TRACE(path);
    // CreateFileA opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and dir_ is one of the
    // paths.
    h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    tol_stat expected, st;
    DWORD attributes = by_handle_information_to_stat(&expected, &info);
    ASSERT_NE(0, mystat(path.c_str(), &st));
    EXPECT_EQ(expected.mode, st.mode);
    EXPECT_EQ(expected.size, st.size);
    EXPECT_EQ(expected.nlink, st.nlink);
    EXPECT_EQ(expected.atime, st.atime);
    EXPECT_EQ(expected.mtime, st.mtime);
    EXPECT_EQ(expected.ctime, st.ctime);
    // memcmp also compares any padding and the fields not named above, so both calls have to leave
    // identical bytes in the whole record.
    EXPECT_EQ(0, std::memcmp(&expected, &st, sizeof st));
    // Described by name, without an open: the same record but for the link
    // count, which only an open file tells.
    tol_stat by_name;
    ASSERT_NE(0, mystat_name(path.c_str(), &by_name));
    // The link count is copied over so that the comparison covers everything else.
    by_name.nlink = st.nlink;
    EXPECT_EQ(0, std::memcmp(&by_name, &st, sizeof st));
    if (path == big) {
      EXPECT_EQ(2, st.nlink);
      EXPECT_EQ(1110888000, st.mtime);
      EXPECT_EQ(1078047000, st.atime);
      EXPECT_EQ(70000, st.size);
      EXPECT_EQ(DWORD{0}, attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
  }
}

// mystat_open describes the file through the handle it leaves open for
// reading, with the same share mode as myopen.
TEST_F(FileAccessTest, StatOpenKeepsTheDescribedFileOpen) {
  std::string path = dir_ + "\\seven.txt";
  ASSERT_TRUE(winfs::write_file(path, std::string(700, 'x')));
  tol_stat st;
  HANDLE h = nullptr;
  ASSERT_NE(0, mystat_open(path.c_str(), &st, &h));
  EXPECT_EQ(700, st.size);
  // The handle from mystat_open does not share writing, so a second open that asks for it is
  // refused even though it offers to share both ways itself.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr));
  char buf[1024];
  EXPECT_EQ(700, myread(h, buf, sizeof buf));
  EXPECT_NE(0, myclose(h));

  // Starting from null shows that the failing call itself stores INVALID_HANDLE_VALUE.
  h = nullptr;
  log_errloc = 0;
  EXPECT_EQ(0, mystat_open((dir_ + "\\nothing").c_str(), &st, &h));
  EXPECT_EQ(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(183, log_errloc);
  // errno carries the Windows error code here, not one of the C library's own values.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errno);
  log_errloc = 0;
  // With a null handle place the call fails at another location, although the file exists and can
  // be opened.
  EXPECT_EQ(0, mystat_open(path.c_str(), &st, nullptr));
  EXPECT_EQ(173, log_errloc);
}

TEST_F(FileAccessTest, StatFailures) {
  std::string locked = dir_ + "\\locked.lg1";
  ASSERT_TRUE(winfs::write_file(locked, "busy"));
  // Another writer holds the file: the read-only share mode cannot coexist.
  HANDLE writer = CreateFileA(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);

  struct Case {
    const char* what;
    std::string path;
    int errloc;
    int error;
  };
  // Each path goes through mystat and then myopen. Both must report the same system code, but each
  // with its own location: 183 for mystat and 132 for myopen.
  const Case cases[] = {
      {"missing file", dir_ + "\\nothing", 183, ERROR_FILE_NOT_FOUND},
      {"file open for writing", locked, 183, ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tol_stat st;
    log_errloc = 0;
    errno = 0;
    EXPECT_EQ(0, mystat(c.path.c_str(), &st));
    EXPECT_EQ(c.errloc, log_errloc);
    EXPECT_EQ(c.error, errno);

    HANDLE h = nullptr;
    log_errloc = 0;
    EXPECT_EQ(0, myopen(c.path.c_str(), &h));
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(132, log_errloc);
    EXPECT_EQ(c.error, errno);
  }
  // The writer does not share deletion, so it has to be closed before TearDown can remove the
  // file.
  CloseHandle(writer);

  // By name, only a missing file fails: nothing is opened.
  tol_stat st;
  log_errloc = 0;
  errno = 0;
  EXPECT_EQ(0, mystat_name((dir_ + "\\nothing").c_str(), &st));
  EXPECT_EQ(183, log_errloc);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errno);

  log_errloc = 0;
  EXPECT_EQ(0, mystat(nullptr, &st));
  EXPECT_EQ(173, log_errloc);
  // log_errloc still holds 173 from the call before, so finding 121 proves that myopen set it
  // anew.
  EXPECT_EQ(0, myopen(locked.c_str(), nullptr));
  EXPECT_EQ(121, log_errloc);
}

TEST_F(FileAccessTest, ReadInBlocksUntilEnd) {
  std::string path = dir_ + "\\seven.txt";
  ASSERT_TRUE(winfs::write_file(path, std::string(700, 'x')));
  HANDLE h;
  ASSERT_NE(0, myopen(path.c_str(), &h));
  char buf[512];
  // 700 bytes come as 512 and then 188. The end of the file is a plain 0, not an error.
  EXPECT_EQ(512, myread(h, buf, 512));
  EXPECT_EQ(188, myread(h, buf, 512));
  EXPECT_EQ(0, myread(h, buf, 512));
  // While open here, nobody may open the file for writing.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr));
  EXPECT_NE(0, myclose(h));
}

}  // namespace
