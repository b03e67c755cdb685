// The process report written for the running system under Wine.
#include "probes/processes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/tempdir.h"
#include "support/winfs.h"

namespace {

const std::string kHeader = "PID        PPID        NBTHREADS        PROCNAME\r\n";

// Supplies the temporary directory dir_ in which the reports are written.
class ProcessesTest : public TempDirTest {
 protected:
  ProcessesTest() : TempDirTest("processes") {}
};

// A number field: a signed decimal left-justified in 15 columns.
bool number_field(const std::string& field, long* value) {
  // For a field of blanks only, the search gives npos, and adding 1 wraps it to 0, which the next
  // line refuses.
  size_t digits = field.find_last_not_of(' ') + 1;
  // A blank before the last digit means the number is indented or broken in two, so it isn't
  // left-justified.
  if (digits == 0 || field.find(' ') < digits) return false;
  char* end = nullptr;
  *value = std::strtol(field.c_str(), &end, 10);
  // The conversion has to stop exactly where the padding begins; "12x" would stop at 2 of 3
  // characters and fail.
  return static_cast<size_t>(end - field.c_str()) == digits;
}

TEST_F(ProcessesTest, ReportHasHeaderAndOneWellFormedRowPerProcess) {
  const std::string path = dir_ + "\\process.txt";
  testing::internal::CaptureStdout();
  ASSERT_NE(0, write_process_list(path.c_str()));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  std::string report = winfs::read_file(path);
  ASSERT_EQ(50u, kHeader.size());
  ASSERT_EQ(kHeader, report.substr(0, 50));
  std::string rows = report.substr(50);
  ASSERT_FALSE(rows.empty());
  // With the last row known to be complete, the loop can expect a line end after every row it
  // starts.
  ASSERT_EQ("\r\n", rows.substr(rows.size() - 2));

  bool found_self = false;
  size_t start = 0;
  while (start < rows.size()) {
    size_t end = rows.find("\r\n", start);
    ASSERT_NE(std::string::npos, end);
    std::string row = rows.substr(start, end - start);
    start = end + 2;
    SCOPED_TRACE(row);
    // Three number fields and the shortest name field, 15 columns each, make 60. This also keeps
    // the substr calls below within the row.
    ASSERT_GE(row.size(), 60u);
    EXPECT_EQ(std::string::npos, row.find('\n'));
    long pid, ppid, threads;
    ASSERT_TRUE(number_field(row.substr(0, 15), &pid));
    ASSERT_TRUE(number_field(row.substr(15, 15), &ppid));
    ASSERT_TRUE(number_field(row.substr(30, 15), &threads));
    std::string name = row.substr(45);
    // Short names are padded to 15 columns; longer ones are written whole.
    size_t name_len = name.find_last_not_of(' ') + 1;
    ASSERT_GT(name_len, 0u);
    if (name_len < 15)
      EXPECT_EQ(15u, name.size());
    else
      EXPECT_EQ(name_len, name.size());
    // The test's own process is the one row whose number and name are known in advance, and it has
    // to be in any complete listing.
    if (pid == static_cast<long>(GetCurrentProcessId())) {
      found_self = true;
      EXPECT_EQ("processes_test.exe", name.substr(0, name_len));
      EXPECT_GE(threads, 1);
    }
  }
  EXPECT_TRUE(found_self);
}

TEST_F(ProcessesTest, UnopenableReportFileIsReportedWithoutLineEnd) {
  // The directory in between doesn't exist, so the file can't be created.
  const std::string path = dir_ + "\\missing\\process.txt";
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, write_process_list(path.c_str()));
  EXPECT_EQ("Unable to open the file '" + path + "'", testing::internal::GetCapturedStdout());
}

TEST_F(ProcessesTest, ListingFailsOnNullFileAndOnHeaderWriteError) {
  // list_processes is called directly here, so the toolhelp functions are loaded first. The zeros
  // below then come from the file, not from functions that were not loaded.
  ASSERT_EQ(1, load_toolhelp());
  EXPECT_EQ(0, list_processes(nullptr));

  // A stream opened for reading refuses the header.
  const std::string path = dir_ + "\\readonly.txt";
  ASSERT_TRUE(winfs::write_file(path, ""));
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, file);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, list_processes(file));
  EXPECT_EQ("fwrite error\n", testing::internal::GetCapturedStdout());
  fclose(file);
  // Read after the stream is closed, so header text still held in a buffer would have shown up.
  EXPECT_EQ("", winfs::read_file(path));
}

}  // namespace
