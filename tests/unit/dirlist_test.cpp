// Directory listing on real directories under Wine, with the trace lines it
// writes read back from a trace file in a temporary installation directory.
#include "fsutil/dirlist.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/xmalloc.h"
#include "support/tempdir.h"
#include "support/tracefile.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// A temporary installation directory whose log\dltest.lg1 receives the trace.
class DirlistTest : public TempDirTest {
 protected:
  // One trace file serves the whole suite; SetUp marks its end, so new_trace() gives the lines of
  // the running test only.
  static void SetUpTestSuite() { ASSERT_TRUE(trace_.open("dltest")); }
  static void TearDownTestSuite() { trace_.remove(); }

  DirlistTest() : TempDirTest("dirlist") {}
  void SetUp() override {
    TempDirTest::SetUp();
    // Level 60 lets the lines for the entry and for each name through; tests that count error
    // lines lower it to 20.
    log_level = 60;
    trace_.mark();
  }

  // Trace lines written since the test began.
  std::vector<std::string> new_trace() const {
    return trace_.new_lines();
  }

  // Reads to the null that ends a listing and copies the names, so they stay usable after
  // myclosedir. The listing is not closed here; that is left to the caller.
  static std::vector<std::string> read_all(dir_listing* dir) {
    std::vector<std::string> names;
    while (const char* name = myreaddir(dir)) names.push_back(name);
    return names;
  }

  // For comparing names alone: the order of a listing is that of the system's search.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  static inline TraceFile trace_;
};

bool contains(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

TEST_F(DirlistTest, ListsEveryNameAlikeWithAnyTrailingSeparator) {
  ASSERT_TRUE(winfs::write_file(dir_ + "\\a.txt", "a"));
  ASSERT_TRUE(winfs::write_file(dir_ + "\\b.txt", "b"));
  const std::vector<std::string> expected = {".", "..", "a.txt", "b.txt"};

  // Holds the first pass's names unsorted; the two other spellings of the path have to give the
  // same order.
  std::vector<std::string> reference;
  for (const std::string& path : {dir_, dir_ + "\\", dir_ + "/"}) {
    SCOPED_TRACE(path);
    dir_listing* dir = myopendir(path.c_str());
    ASSERT_NE(nullptr, dir);
    std::vector<std::string> names = read_all(dir);
    EXPECT_EQ(expected, sorted(names));
    EXPECT_EQ(nullptr, myreaddir(dir)) << "stays exhausted";
    if (reference.empty())
      reference = names;
    else
      EXPECT_EQ(reference, names) << "same search order";
    myclosedir(dir);
  }

  // Entry, pattern and one line per name, through log_printf ("builtin").
  std::vector<std::string> lines = new_trace();
  auto count = [&](const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return contains(l, part); });
  };
  // Three calls, and each path begins with dir_. The pattern takes a backslash only where the path
  // ends in no separator, so dir_ with and without a backslash both search the same pattern, and
  // the slash is kept as given in the third.
  EXPECT_EQ(3, count("builtin: myopendir enterring " + dir_));
  EXPECT_EQ(2, count("builtin: myopendir of " + dir_ + "\\*.*"));
  EXPECT_EQ(1, count("builtin: myopendir of " + dir_ + "/*.*"));
  EXPECT_EQ(0, count(dir_ + "\\\\*.*")) << "no doubled separator";
  EXPECT_EQ(3, count("builtin: myopendir: found : a.txt"));
  for (const auto& line : lines) {
    if (contains(line, "myopendir enterring")) {
      EXPECT_TRUE(contains(line, " V00000000 ")) << line;
    }
    if (contains(line, "myopendir: found :")) {
      EXPECT_TRUE(contains(line, " D00000000 ")) << line;
    }
  }
}

TEST_F(DirlistTest, MissingDirectoryOrRegularFileGivesNoneAndOneErrorLine) {
  ASSERT_TRUE(winfs::write_file(dir_ + "\\plain.txt", "x"));
  log_level = 20;
  for (const std::string& path : {dir_ + "\\missing", dir_ + "\\plain.txt"}) {
    SCOPED_TRACE(path);
    // new_trace() keeps growing during a test, so the one new line is found by the count before
    // the call.
    size_t before = new_trace().size();
    EXPECT_EQ(nullptr, myopendir(path.c_str()));
    std::vector<std::string> lines = new_trace();
    ASSERT_EQ(before + 1, lines.size());
    const std::string& line = lines.back();
    EXPECT_TRUE(contains(line, " I00000000 dltest (")) << line;
    size_t at = line.find("builtin: myopendir: FindfirstFile: error: ");
    ASSERT_NE(std::string::npos, at) << line;
    // 42 is the length of the text searched for above, so at + 42 is where the error number
    // starts.
    int code = std::atoi(line.c_str() + at + 42);
    EXPECT_GT(code, 0) << line;
  }
}

TEST_F(DirlistTest, LongNameComesBackWhole) {
  std::string name(150, 'n');
  name += ".dat";
  ASSERT_TRUE(winfs::write_file(dir_ + "\\" + name, "x"));
  dir_listing* dir = myopendir(dir_.c_str());
  ASSERT_NE(nullptr, dir);
  EXPECT_EQ((std::vector<std::string>{".", "..", name}), sorted(read_all(dir)));
  myclosedir(dir);
}

TEST_F(DirlistTest, ListingIsNotDisturbedByDeletionsWhileReading) {
  for (const char* n : {"one", "two", "three"}) ASSERT_TRUE(winfs::write_file(dir_ + "\\" + n, n));
  dir_listing* dir = myopendir(dir_.c_str());
  ASSERT_NE(nullptr, dir);
  std::vector<std::string> names;
  // myopendir has read the whole directory before it returns, so names whose files are gone still
  // come.
  while (const char* name = myreaddir(dir)) {
    names.push_back(name);
    // Delete every file as soon as the first real name shows.
    if (std::string(name) != "." && std::string(name) != "..")
      for (const char* n : {"one", "two", "three"}) DeleteFileA((dir_ + "\\" + n).c_str());
  }
  myclosedir(dir);
  EXPECT_EQ((std::vector<std::string>{".", "..", "one", "three", "two"}), sorted(names));
  EXPECT_TRUE(winfs::list_names(dir_).empty());
}

// The pattern buffer holds PATH_BYTES_MAX bytes: "\*.*" and the terminator
// need 5 beyond the path. One character more is refused before any search.
TEST_F(DirlistTest, PatternThatWouldNotFitIsRefusedWithoutSearching) {
  log_level = 20;
  // The 3 characters of "C:\" and PATH_BYTES_MAX - 8 more make PATH_BYTES_MAX - 5; the 4 of "\*.*"
  // and the terminator fill the buffer exactly.
  std::string fits = "C:\\" + std::string(PATH_BYTES_MAX - 8, 'p');
  std::string too_long = fits + "q";
  ASSERT_EQ(PATH_BYTES_MAX - 5, fits.size());

  EXPECT_EQ(nullptr, myopendir(fits.c_str()));
  EXPECT_EQ(nullptr, myopendir(too_long.c_str()));
  std::vector<std::string> lines = new_trace();
  ASSERT_EQ(2u, lines.size());
  EXPECT_TRUE(contains(lines[0], "builtin: myopendir: FindfirstFile: error: ")) << lines[0];
  // Refused without a search; a line naming so long a path exceeds what
  // the trace takes, which says so in its place.
  EXPECT_FALSE(contains(lines[1], "FindfirstFile")) << lines[1];
  EXPECT_TRUE(contains(lines[1], "builtin: message of " +
                                     std::to_string(std::strlen("myopendir: path too long: ") +
                                                    too_long.size()) +
                                     " bytes too long for the trace"))
      << lines[1];

  // With a trailing separator the pattern adds one character less.
  std::string with_sep = fits + "\\";  // one character more than "fits"
  // PATH_BYTES_MAX - 4 characters, 3 of "*.*" and the terminator: again exactly full, so the
  // search takes place and fails for want of the directory.
  EXPECT_EQ(nullptr, myopendir(with_sep.c_str()));
  lines = new_trace();
  ASSERT_EQ(3u, lines.size());
  EXPECT_TRUE(contains(lines[2], "FindfirstFile: error: ")) << lines[2];
}

// Allocator that fails at its fail_at-th call, counting from 1.
int alloc_calls = 0;
int fail_at = 0;
// The count goes up before the comparison, so call number fail_at gets the null; a fail_at beyond
// the last call fails none. Both values are globals because dirlist_alloc is given a plain
// function, which has no state of its own.
void* failing_alloc(std::size_t size) {
  return ++alloc_calls == fail_at ? nullptr : xmalloc(size);
}

TEST_F(DirlistTest, AllocationFailureAtAnyPointGivesNoneAndReleasesEverything) {
  ASSERT_TRUE(winfs::write_file(dir_ + "\\a", "a"));
  ASSERT_TRUE(winfs::write_file(dir_ + "\\b", "b"));
  // listing + 4 entries with their names
  constexpr int kAllocations = 1 + 4 * 2;
  // The one pass beyond kAllocations, with fail_at at 10, has to succeed; that proves the count of
  // 9 and that no allocation was missed. fail_at itself is the loop variable, which failing_alloc
  // reads.
  for (fail_at = 1; fail_at <= kAllocations + 1; ++fail_at) {
    SCOPED_TRACE(fail_at);
    alloc_calls = 0;
    int used = stxmemused;
    dirlist_alloc = failing_alloc;
    dir_listing* dir = myopendir(dir_.c_str());
    // Put back before any check, so that an ASSERT leaving the test cannot hand the failing
    // allocator to later tests.
    dirlist_alloc = xmalloc;
    if (fail_at <= kAllocations) {
      EXPECT_EQ(nullptr, dir);
      EXPECT_EQ(used, stxmemused) << "nothing left allocated";
      std::vector<std::string> lines = new_trace();
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(contains(lines.back(), "myopendir: out of memory listing " + dir_))
          << lines.back();
    } else {
      ASSERT_NE(nullptr, dir) << "every allocation counted";
      EXPECT_EQ(4u, read_all(dir).size());
      myclosedir(dir);
      EXPECT_EQ(used, stxmemused);
    }
  }
}

// Callers may pass on the null of a failed myopendir: reading gives null again and closing simply
// returns.
TEST(DirlistNull, NullArgumentsAreHarmless) {
  EXPECT_EQ(nullptr, myopendir(nullptr));
  EXPECT_EQ(nullptr, myreaddir(nullptr));
  myclosedir(nullptr);
}

}  // namespace
