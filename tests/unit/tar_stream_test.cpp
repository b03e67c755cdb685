// The archive reader's stream and the packer on real trees under Wine. Each
// test works in a fresh directory that is also the working directory, so
// sources are relative as the collector gives them. Failure messages are read
// back from a trace file in a temporary installation directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/xmalloc.h"
#include "fsutil/dirlist.h"
#include "support/tracefile.h"
#include "support/winfs.h"
#include "tar/toltar.h"
#include "trace/tracelog.h"

namespace {

// One member as a strict reader sees it.
struct Member {
  std::string name;
  char type;
  long long size;
  std::string mode_uid_gid;  // the three fields as written, 24 bytes
  unsigned long long mtime;
  std::string data;
  bool extended = false;  // its name came from an extended header
};

unsigned long long octal(const unsigned char* p, std::size_t width) {
  std::string text(reinterpret_cast<const char*>(p), width);
  return std::strtoull(text.c_str(), nullptr, 8);
}

// The value of the "path" record of an extended header's records, checking
// that each record's length is right; empty when there is none.
std::string path_record(const std::string& records) {
  std::string path;
  std::size_t pos = 0;
  while (pos < records.size()) {
    std::size_t length = std::strtoul(records.c_str() + pos, nullptr, 10);
    std::size_t blank = records.find(' ', pos);
    EXPECT_TRUE(length > 0 && pos + length <= records.size() && records[pos + length - 1] == '\n')
        << "record at " << pos;
    if (length == 0 || blank == std::string::npos) break;
    std::string record = records.substr(blank + 1, pos + length - blank - 2);
    if (record.rfind("path=", 0) == 0) path = record.substr(5);
    pos += length;
  }
  return path;
}

// Splits a stream into members, checking every header's magic and checksum,
// that data fills whole blocks with zero padding, and that nothing follows
// the last member (no end-of-archive blocks). A name is the prefix field, a
// "/" and the name field, or the path of an extended header before it.
std::vector<Member> parse(const std::string& stream) {
  std::vector<Member> members;
  std::string extended_path;
  EXPECT_EQ(0u, stream.size() % 512) << "stream of whole blocks";
  std::size_t pos = 0;
  while (pos + 512 <= stream.size()) {
    auto* h = reinterpret_cast<const unsigned char*>(stream.data() + pos);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    EXPECT_EQ(sum, octal(h + 148, 8)) << "checksum at " << pos;
    EXPECT_EQ(0, std::memcmp(h + 257, "ustar\0" "00", 8)) << "magic at " << pos;
    Member m;
    m.name.assign(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 100));
    std::string prefix(reinterpret_cast<const char*>(h) + 345,
                       strnlen(reinterpret_cast<const char*>(h) + 345, 155));
    if (!prefix.empty()) m.name = prefix + "/" + m.name;
    m.type = static_cast<char>(h[156]);
    m.size = static_cast<long long>(octal(h + 124, 12));
    m.mode_uid_gid.assign(reinterpret_cast<const char*>(h) + 100, 24);
    m.mtime = octal(h + 136, 12);
    pos += 512;
    std::size_t padded = (static_cast<std::size_t>(m.size) + 511) / 512 * 512;
    if (pos + padded > stream.size()) {
      ADD_FAILURE() << "member " << m.name << " runs past the stream";
      break;
    }
    m.data = stream.substr(pos, static_cast<std::size_t>(m.size));
    EXPECT_EQ(std::string(padded - m.size, '\0'), stream.substr(pos + m.size, padded - m.size))
        << "padding of " << m.name;
    pos += padded;
    if (m.type == 'x') {
      extended_path = path_record(m.data);
      continue;
    }
    if (!extended_path.empty()) {
      m.name = extended_path;
      m.extended = true;
      extended_path.clear();
    }
    members.push_back(m);
  }
  EXPECT_EQ(stream.size(), pos);
  return members;
}

// Last write time of path in seconds since 1970, from the system's own record.
unsigned long long seconds_since_1970(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) return 0;
  ULARGE_INTEGER t;
  t.LowPart = info.ftLastWriteTime.dwLowDateTime;
  t.HighPart = info.ftLastWriteTime.dwHighDateTime;
  return (t.QuadPart - 116444736000000000ULL) / 10000000ULL;
}

std::vector<std::string> names(const std::vector<Member>& members) {
  std::vector<std::string> out;
  for (const Member& m : members) out.push_back(m.name);
  return out;
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251 + 1);
  return s;
}

// Reads the whole stream of one source with the given buffer length; counts
// holds every result up to and including two calls after the end.
struct Pull {
  std::string stream;
  std::vector<int> counts;
};

Pull pull(const char* source, int length) {
  Pull p;
  toltar* r = nullptr;
  if (!toltar_init(&r, 0, 1, source)) {
    ADD_FAILURE() << "toltar_init failed";
    return p;
  }
  std::vector<char> buf(static_cast<std::size_t>(length));
  // Until the first short piece, then two more calls.
  int extra = -1;
  while (extra < 2 && p.counts.size() < 100000) {
    int n = toltar_read(r, buf.data(), length);
    p.counts.push_back(n);
    if (n < 0) break;
    p.stream.append(buf.data(), static_cast<std::size_t>(n));
    if (extra >= 0 || n < length) ++extra;
  }
  toltar_free(r);
  return p;
}

// Standard output of fn, line ends as written.
std::string capture_stdout(const std::string& file, const std::function<void()>& fn) {
  std::fflush(stdout);
  int saved = _dup(1);
  int fd = _open(file.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0644);
  _dup2(fd, 1);
  _close(fd);
  fn();
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  return winfs::read_file(file);
}

// Read and write seams of the tests.
int g_shrink_after = 0;  // bytes a shrinking file still delivers
BOOL WINAPI shrinking_read(HANDLE h, LPVOID buf, DWORD count, LPDWORD got, LPOVERLAPPED ov) {
  DWORD allowed = g_shrink_after > 0 ? static_cast<DWORD>(g_shrink_after) : 0;
  if (count > allowed) count = allowed;
  BOOL ok = ReadFile(h, buf, count, got, ov);
  g_shrink_after -= static_cast<int>(*got);
  return ok;
}
BOOL WINAPI growing_read(HANDLE, LPVOID buf, DWORD count, LPDWORD got, LPOVERLAPPED) {
  std::memset(buf, 'G', count);  // always more data than asked for
  *got = count;
  return TRUE;
}
int g_read_budget = 0;  // bytes a late-failing read delivers before its error
BOOL WINAPI late_failing_read(HANDLE h, LPVOID buf, DWORD count, LPDWORD got, LPOVERLAPPED ov) {
  if (g_read_budget <= 0) {
    *got = 0;
    SetLastError(ERROR_CRC);
    return FALSE;
  }
  BOOL ok = ReadFile(h, buf, count, got, ov);
  g_read_budget -= static_cast<int>(*got);
  return ok;
}
BOOL WINAPI failing_read(HANDLE, LPVOID, DWORD, LPDWORD got, LPOVERLAPPED) {
  *got = 0;
  SetLastError(ERROR_CRC);
  return FALSE;
}
std::vector<DWORD> g_writes;
BOOL WINAPI recording_write(HANDLE h, LPCVOID buf, DWORD count, LPDWORD done, LPOVERLAPPED ov) {
  g_writes.push_back(count);
  return WriteFile(h, buf, count, done, ov);
}
BOOL WINAPI short_write(HANDLE h, LPCVOID buf, DWORD count, LPDWORD done, LPOVERLAPPED ov) {
  return WriteFile(h, buf, count / 2, done, ov);  // reports success
}
// The write numbered g_fail_write_at (from 0) fails with ERROR_ACCESS_DENIED,
// or, with g_fail_short, takes one byte and reports success.
int g_write_calls = 0;
int g_fail_write_at = 0;
bool g_fail_short = false;
BOOL WINAPI failing_write(HANDLE h, LPCVOID buf, DWORD count, LPDWORD done, LPOVERLAPPED ov) {
  g_writes.push_back(count);
  if (g_write_calls++ != g_fail_write_at) return WriteFile(h, buf, count, done, ov);
  if (g_fail_short) return WriteFile(h, buf, 1, done, ov);
  *done = 0;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
// The bytes of every progress report.
std::vector<std::uint64_t> g_progress;
void recording_progress(const char*, std::uint64_t, std::uint64_t bytes, bool) {
  g_progress.push_back(bytes);
}

class TarStreamTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(trace_.open("tartest")); }
  static void TearDownTestSuite() { trace_.remove(); }

  void SetUp() override {
    dir_ = winfs::make_temp_dir("tar-stream");
    ASSERT_FALSE(dir_.empty());
    char cwd[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof cwd, cwd));
    saved_cwd_ = cwd;
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    log_level = 10;
    trace_.mark();
  }
  void TearDown() override {
    toltar_sys_read = ReadFile;
    toltar_sys_write = WriteFile;
    SetCurrentDirectoryA(saved_cwd_.c_str());
    winfs::remove_tree(dir_);
  }

  std::string new_trace() const { return trace_.new_text(); }

  void file(const std::string& rel, const std::string& bytes) {
    ASSERT_TRUE(winfs::write_file(dir_ + "\\" + rel, bytes)) << rel;
  }
  void mkdir(const std::string& rel) { ASSERT_TRUE(winfs::make_dir(dir_ + "\\" + rel)) << rel; }

  // Member names of a recursive pre-order walk, the reference for the
  // reader's explicit stack.
  static void preorder(const std::string& member, std::vector<std::string>* out) {
    out->push_back(member);
    if (!winfs::is_dir(member)) return;
    for (const std::string& n : listing_names(member)) preorder(member + "/" + n, out);
  }

  static inline TraceFile trace_;
  std::string dir_;
  std::string saved_cwd_;
};

TEST_F(TarStreamTest, DirectoryWithFileAndEmptySubdirectory) {
  mkdir("d");
  const std::string data = pattern(700, 3);
  file("d\\f", data);
  mkdir("d\\s");

  Pull p1000 = pull("d", 1000);
  EXPECT_EQ((std::vector<int>{1000, 1000, 560, 0, 0}), p1000.counts);
  Pull p2560 = pull("d", 2560);
  EXPECT_EQ((std::vector<int>{2560, 0, 0, 0}), p2560.counts);
  ASSERT_EQ(2560u, p2560.stream.size());
  EXPECT_EQ(p2560.stream, p1000.stream);

  std::vector<Member> members = parse(p2560.stream);
  ASSERT_EQ(3u, members.size());
  EXPECT_EQ("d", members[0].name);
  EXPECT_EQ('5', members[0].type);
  std::vector<std::string> expected = {"d"};
  for (const std::string& n : listing_names("d")) expected.push_back("d/" + n);
  EXPECT_EQ(expected, names(members)) << "entries in listing order";
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    if (m.name == "d/f") {
      EXPECT_EQ('0', m.type);
      EXPECT_EQ(data, m.data);
      EXPECT_EQ(std::string("0100666\0" "0000000\0" "0000000\0", 24), m.mode_uid_gid);
    } else {
      EXPECT_EQ('5', m.type);
      EXPECT_EQ(0, m.size);
      EXPECT_EQ(std::string("0040777\0" "0000000\0" "0000000\0", 24), m.mode_uid_gid);
    }
    EXPECT_EQ(seconds_since_1970(dir_ + "\\" + m.name), m.mtime);
  }

  // Any buffer length gives the same stream, blocks split anywhere.
  for (int length : {1, 7, 511, 512, 513, 1536, 65535}) {
    SCOPED_TRACE(length);
    Pull p = pull("d", length);
    EXPECT_EQ(p2560.stream, p.stream);
    ASSERT_GE(p.counts.size(), 3u);
    // The final piece is short (0 when the stream fills the last buffer).
    EXPECT_EQ((std::vector<int>{2560 % length, 0, 0}),
              std::vector<int>(p.counts.end() - 3, p.counts.end()));
  }
}

TEST_F(TarStreamTest, SingleFileSourcesAndExactMultipleOfBlock) {
  mkdir("sub");
  const std::string exact = pattern(1024, 5);
  file("sub\\exact.bin", exact);
  file("one.txt", "hello");

  // A file of whole blocks gets no extra zero block; the source name, with
  // its backslash, is the member name.
  Pull p = pull("sub\\exact.bin", 4096);
  EXPECT_EQ(512u + 1024u, p.stream.size());
  std::vector<Member> m = parse(p.stream);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ("sub\\exact.bin", m[0].name);
  EXPECT_EQ(exact, m[0].data);

  p = pull("one.txt", 65535);
  EXPECT_EQ(1024u, p.stream.size());
  m = parse(p.stream);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ("one.txt", m[0].name);
  EXPECT_EQ("hello", m[0].data);
}

TEST_F(TarStreamTest, ThreeLevelTreeInPreOrder) {
  mkdir("a");
  mkdir("a\\b");
  mkdir("a\\b\\c");
  mkdir("a\\z");
  file("a\\fa", pattern(10, 1));
  file("a\\b\\fb", pattern(600, 2));
  file("a\\b\\c\\fc", pattern(1500, 3));
  file("a\\z\\fz", "");
  file("a\\zz", pattern(512, 4));

  std::vector<std::string> expected;
  preorder("a", &expected);
  ASSERT_EQ(9u, expected.size());
  for (int length : {700, 65535}) {
    SCOPED_TRACE(length);
    std::vector<Member> members = parse(pull("a", length).stream);
    EXPECT_EQ(expected, names(members));
    for (const Member& m : members) {
      if (m.type == '0') {
        EXPECT_EQ(winfs::read_file(dir_ + "\\" + m.name), m.data) << m.name;
      }
    }
  }
}

TEST_F(TarStreamTest, FailuresEndTheStreamWithTheirLocation) {
  mkdir("u");
  mkdir("u\\v");
  file("u\\v\\locked.lg1", "busy");
  file("r.txt", pattern(2000, 9));

  HANDLE writer = CreateFileA("u\\v\\locked.lg1", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);

  struct Case {
    const char* source;
    toltar_read_fn read;
    int errloc;
    const char* message;
  };
  const Case cases[] = {
      {"missing", ReadFile, 165, "Cannot stat file 'missing'"},
      {"u", ReadFile, 230, "Cannot stat file 'u/v/locked.lg1'"},
      {"r.txt", failing_read, 130, "Read error on file 'r.txt' (23)"},
  };
  int baseline = stxmemused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    toltar_sys_read = c.read;
    trace_.mark();
    Pull p = pull(c.source, 1000);
    ASSERT_FALSE(p.counts.empty());
    EXPECT_EQ(-1, p.counts.back());
    std::string trace = trace_.new_text();
    EXPECT_NE(std::string::npos, trace.find(c.message)) << trace;
    std::string bad_end = "toltar_read [L" + std::to_string(c.errloc) + "]: Bad end";
    EXPECT_NE(std::string::npos, trace.find(bad_end)) << trace;
    // Frames stacked above the failure, the current one and the open file
    // are all released.
    EXPECT_EQ(baseline, stxmemused);
  }
  CloseHandle(writer);
}

// A name over 100 bytes goes into the prefix and name fields when a "/"
// splits it so, else into an extended header before the member's header;
// buffers that end inside these blocks lose nothing.
TEST_F(TarStreamTest, LongNamesTakeThePrefixOrAnExtendedHeader) {
  const std::string d(60, 'd'), e(60, 'e'), n(200, 'n');
  mkdir("t");
  mkdir("t\\" + d);
  mkdir("t\\" + d + "\\" + e);
  file("t\\" + d + "\\" + e + "\\f", pattern(700, 3));
  file("t\\" + n, "long");
  const std::vector<std::string> expected = {"t", "t/" + d, "t/" + d + "/" + e,
                                             "t/" + d + "/" + e + "/f", "t/" + n};
  for (int length : {100, 700, 65535}) {
    SCOPED_TRACE(length);
    std::vector<Member> members = parse(pull("t", length).stream);
    ASSERT_EQ(5u, members.size());
    std::vector<std::string> got = names(members);
    std::sort(got.begin() + 1, got.end());  // listing order is the system's
    EXPECT_EQ(expected, got);
    for (const Member& m : members) {
      EXPECT_EQ(m.name == "t/" + n, m.extended) << m.name;
      if (m.type == '0') {
        EXPECT_EQ(winfs::read_file(dir_ + "\\" + m.name), m.data) << m.name;
      }
    }
  }
}

TEST_F(TarStreamTest, FileChangingWhileReadKeepsItsHeaderSize) {
  mkdir("log");
  const std::string data = pattern(700, 7);
  file("log\\a.lg1", data);

  // Shrinks to 300 bytes: zeros stand for the missing 400, and the file is
  // noted for the caller and traced.
  g_shrink_after = 300;
  toltar_sys_read = shrinking_read;
  toltar_notes notes{};
  std::string out = capture_stdout(dir_ + "\\stdout.txt", [&] { EXPECT_NE(0, tar_dir("log.tar", "log", &notes)); });
  EXPECT_EQ("", out);
  std::vector<Member> m = parse(winfs::read_file(dir_ + "\\log.tar"));
  ASSERT_EQ(2u, m.size());
  EXPECT_EQ(700, m[1].size);
  EXPECT_EQ(data.substr(0, 300) + std::string(400, '\0'), m[1].data);
  ASSERT_NE(nullptr, notes.shrunk);
  EXPECT_STREQ("log/a.lg1", notes.shrunk->path);
  EXPECT_EQ(700, notes.shrunk->expected);
  EXPECT_EQ(300, notes.shrunk->read);
  EXPECT_EQ(nullptr, notes.shrunk->next);
  EXPECT_STREQ("", notes.failed);
  toltar_notes_free(&notes);
  EXPECT_EQ(nullptr, notes.shrunk);
  EXPECT_NE(std::string::npos,
            new_trace().find("File 'log/a.lg1' shrank while it was read: 700 bytes expected, 300 read"));

  // Grows without end: exactly 700 bytes go out, and the stream ends.
  toltar_sys_read = growing_read;
  for (int length : {1000, 65535}) {
    SCOPED_TRACE(length);
    Pull p = pull("log", length);
    m = parse(p.stream);
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(std::string(700, 'G'), m[1].data);
    EXPECT_EQ(2048u, p.stream.size());
  }
}

// Every file that shrinks is noted, in stream order.
TEST_F(TarStreamTest, EveryShrunkFileIsNotedInStreamOrder) {
  mkdir("log");
  const std::vector<std::string> files = {"a.lg1", "b.lg2", "c.lg3"};
  for (const std::string& f : files) file("log\\" + f, pattern(700, 1));
  // 300 bytes in all: the first file in the stream keeps 300, the others none.
  g_shrink_after = 300;
  toltar_sys_read = shrinking_read;
  toltar_notes notes{};
  capture_stdout(dir_ + "\\stdout.txt", [&] { EXPECT_NE(0, tar_dir("log.tar", "log", &notes)); });
  std::vector<std::string> expected, noted;
  for (const std::string& n : listing_names("log")) {
    expected.push_back("log/" + n + (expected.empty() ? " 700 300" : " 700 0"));
  }
  for (const toltar_shrunk* s = notes.shrunk; s != nullptr; s = s->next)
    noted.push_back(std::string(s->path) + " " + std::to_string(s->expected) + " " + std::to_string(s->read));
  EXPECT_EQ(expected, noted);
  toltar_notes_free(&notes);
}

// Entries of a listing that are gone when they are reached (a file, a
// directory, a file of a directory removed after its own listing) are left
// out, noted in stream order and traced; the rest of the stream is whole.
TEST_F(TarStreamTest, EntriesRemovedAfterTheListingAreLeftOutAndNoted) {
  mkdir("log");
  file("log\\a.lg1", "a");
  mkdir("log\\c");
  file("log\\c\\x.lg1", "x");
  file("log\\d.lg1", "d");
  mkdir("log\\e");
  const int baseline = stxmemused;
  toltar* r = nullptr;
  ASSERT_NE(0, toltar_init(&r, 0, 1, "log"));
  std::string stream;
  char buf[1024];
  auto read = [&](int length) {
    int n = toltar_read(r, buf, length);
    EXPECT_EQ(length, n);
    if (n > 0) stream.append(buf, static_cast<std::size_t>(n));
  };
  read(512);  // the header of log: its listing is taken
  ASSERT_TRUE(DeleteFileA("log\\d.lg1"));
  ASSERT_TRUE(RemoveDirectoryA("log\\e"));
  read(1024);  // a.lg1
  read(512);   // the header of c: its listing is taken
  winfs::remove_tree(dir_ + "\\log\\c");
  int n;
  while ((n = toltar_read(r, buf, sizeof buf)) > 0) stream.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(0, n);
  toltar_notes notes{};
  toltar_take_notes(r, &notes);
  toltar_free(r);

  std::vector<Member> m = parse(stream);
  EXPECT_EQ((std::vector<std::string>{"log", "log/a.lg1", "log/c"}), names(m));
  std::vector<std::string> removed;
  for (const toltar_removed* e = notes.removed; e; e = e->next) removed.push_back(e->path);
  EXPECT_EQ((std::vector<std::string>{"log/c/x.lg1", "log/d.lg1", "log/e"}), removed);
  EXPECT_STREQ("", notes.failed);
  EXPECT_EQ(nullptr, notes.shrunk);
  EXPECT_EQ(nullptr, notes.loops);
  toltar_notes_free(&notes);
  EXPECT_EQ(baseline, stxmemused);
  std::string trace = new_trace();
  for (const char* gone : {"log/c/x.lg1' was removed while its directory was read (3",
                           "log/d.lg1' was removed while its directory was read (2",
                           "log/e' was removed while its directory was read (2"})
    EXPECT_NE(std::string::npos, trace.find(gone)) << gone << "\n" << trace;
}

TEST_F(TarStreamTest, InitAndStackContracts) {
  log_level = 0;  // a written trace line would consume log_errloc
  toltar* r = nullptr;
  struct Case {
    const char* what;
    toltar** out;
    int count;
    const char* name;
    int errloc;
  };
  const std::string too_long(PATH_BYTES_MAX, 'p');
  const Case cases[] = {
      {"no out place", nullptr, 1, "d", 54},
      {"no source", &r, 0, "d", 54},
      {"missing first name", &r, 1, nullptr, 60},
      {"name longer than a member path", &r, 1, too_long.c_str(), 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_errloc = 0;
    EXPECT_EQ(0, toltar_init(c.out, 0, c.count, c.name));
    EXPECT_EQ(c.errloc, log_errloc);
    EXPECT_EQ(nullptr, r);
  }
  EXPECT_NE(0, toltar_free(nullptr));
  EXPECT_EQ(189, log_errloc);

  toltar_node* stack = reinterpret_cast<toltar_node*>(1);
  ASSERT_NE(0, toltar_stack_init(&stack));
  EXPECT_EQ(nullptr, stack);
  toltar_frame f1{}, f2{};
  toltar_frame* out = &f1;
  EXPECT_EQ(-2, toltar_stack_pop(&stack, &out));
  EXPECT_EQ(&f1, out) << "left alone when empty";
  ASSERT_NE(0, toltar_stack_push(&stack, &f1));
  ASSERT_NE(0, toltar_stack_push(&stack, &f2));
  EXPECT_EQ(-1, toltar_stack_pop(&stack, &out));
  EXPECT_EQ(&f2, out);
  EXPECT_EQ(0, toltar_stack_pop(&stack, nullptr));
  EXPECT_EQ(132, log_errloc);
  EXPECT_EQ(0, toltar_stack_init(nullptr));
  EXPECT_EQ(43, log_errloc);
  EXPECT_NE(0, toltar_stack_free(stack));
}

// ---------------------------------------------------------------------------
// Packer
// ---------------------------------------------------------------------------

// The packer pulls 65535 bytes at a time and writes 16 pulls (1048560 bytes)
// in one piece, the rest at the end: the file holds exactly the stream.
TEST_F(TarStreamTest, PackerPullsOf65535GatheredIntoWritesOf16) {
  mkdir("big");
  file("big\\data.bin", pattern(5000 * 512, 11));  // a stream of 2561024 bytes
  g_writes.clear();
  toltar_sys_write = recording_write;
  g_progress.clear();
  tar_dir_progress = recording_progress;
  const int memory = stxmemused;
  std::string out = capture_stdout(dir_ + "\\stdout.txt", [] { EXPECT_NE(0, tar_dir("big.tar", "big")); });
  tar_dir_progress = nullptr;
  EXPECT_EQ("", out);
  EXPECT_EQ(memory, stxmemused);
  EXPECT_EQ((std::vector<DWORD>{1048560, 1048560, 463904}), g_writes);
  std::vector<std::uint64_t> pulled;
  for (std::uint64_t n = 65535; n < 2561024; n += 65535) pulled.push_back(n);
  pulled.push_back(2561024);
  pulled.push_back(2561024);  // done
  EXPECT_EQ(pulled, g_progress);
  std::string archive = winfs::read_file(dir_ + "\\big.tar");
  EXPECT_EQ(2561024u, archive.size());
  EXPECT_EQ(pull("big", 65535).stream, archive);

  // A small stream goes out in one write.
  mkdir("small");
  file("small\\x", pattern(135 * 512, 3));
  g_writes.clear();
  capture_stdout(dir_ + "\\stdout.txt", [] { EXPECT_NE(0, tar_dir("small.tar", "small")); });
  EXPECT_EQ((std::vector<DWORD>{70144}), g_writes);
  EXPECT_EQ(pull("small", 65535).stream, winfs::read_file(dir_ + "\\small.tar"));
}

// A write that fails or falls short, at any of the writes, stops the packing
// with the system's code, and the archive is emptied.
TEST_F(TarStreamTest, PackerReportsAFailedOrShortWriteAtAnyPoint) {
  mkdir("big");
  file("big\\data.bin", pattern(5000 * 512, 5));
  const std::vector<DWORD> writes = {1048560, 1048560, 463904};
  for (int at = 0; at < 3; ++at) {
    for (bool shorter : {false, true}) {
      SCOPED_TRACE(std::to_string(at) + (shorter ? " short" : " failed"));
      g_writes.clear();
      g_write_calls = 0;
      g_fail_write_at = at;
      g_fail_short = shorter;
      toltar_sys_write = failing_write;
      int result = 1;
      toltar_notes notes{};
      std::string out =
          capture_stdout(dir_ + "\\stdout.txt", [&] { result = tar_dir("big.tar", "big", &notes); });
      EXPECT_EQ(0, result);
      EXPECT_EQ(shorter ? "Cannot write to the file 'big.tar'(112)\n"
                        : "Cannot write to the file 'big.tar'(5)\n",
                out);
      EXPECT_STREQ("", notes.failed);
      toltar_notes_free(&notes);
      EXPECT_EQ(std::vector<DWORD>(writes.begin(), writes.begin() + at + 1), g_writes);
      EXPECT_EQ("", winfs::read_file(dir_ + "\\big.tar"));
    }
  }
}

// A reader failure after many pulls: the pulls gathered before it are written
// first, so that a write failing among them is what is reported, as it came
// first in the stream; the archive is emptied either way.
TEST_F(TarStreamTest, PackerWritesThePullsBeforeAReaderFailure) {
  mkdir("big");
  file("big\\data.bin", pattern(5000 * 512, 9));
  toltar_sys_read = late_failing_read;
  g_read_budget = 1500000;  // past the first write, within the second
  g_writes.clear();
  toltar_sys_write = recording_write;
  std::string out = capture_stdout(dir_ + "\\stdout.txt", [] { EXPECT_EQ(0, tar_dir("big.tar", "big")); });
  EXPECT_EQ("toltar_read() error\n", out);
  ASSERT_EQ(2u, g_writes.size());
  EXPECT_EQ(1048560u, g_writes[0]);
  EXPECT_EQ(0u, g_writes[1] % 65535);
  EXPECT_LT(g_writes[0] + g_writes[1], 1500000u + 65535u + 1024u);
  EXPECT_GT(g_writes[0] + g_writes[1], 1500000u - 2 * 65535u);
  EXPECT_EQ("", winfs::read_file(dir_ + "\\big.tar"));

  // The write at the reader's failure fails: the reader's note goes, as the
  // write came first in the stream.
  g_read_budget = 1500000;
  g_write_calls = 0;
  g_fail_write_at = 1;
  g_fail_short = false;
  toltar_sys_write = failing_write;
  toltar_notes notes{};
  out = capture_stdout(dir_ + "\\stdout.txt", [&] { EXPECT_EQ(0, tar_dir("big.tar", "big", &notes)); });
  EXPECT_EQ("Cannot write to the file 'big.tar'(5)\n", out);
  EXPECT_STREQ("", notes.failed);
  toltar_notes_free(&notes);
}

TEST_F(TarStreamTest, PackerResults) {
  mkdir("empty");
  mkdir("some");
  file("some\\x", pattern(3000, 1));
  file("old.tar", std::string(10000, 'o'));  // overwritten from the start

  struct Case {
    const char* what;
    const char* archive;
    const char* source;
    toltar_read_fn read;
    toltar_write_fn write;
    int result;
    std::string message;
    long long size;      // of the archive afterwards, -1: not created
    const char* failed;  // entry the reader could not read
  };
  // A failed archive is emptied, whatever had been written to it.
  const Case cases[] = {
      {"empty directory", "old.tar", "empty", ReadFile, WriteFile, -1, "", 512, ""},
      {"missing source", "missing.tar", "nothing", ReadFile, WriteFile, 0,
       "toltar_read() error\n", 0, "nothing"},
      {"short write reported as success", "short.tar", "some", ReadFile, short_write, 0,
       "Cannot write to the file 'short.tar'(112)\n", 0, ""},
      {"read error after pieces were written", "late.tar", "large", late_failing_read, WriteFile,
       0, "toltar_read() error\n", 0, "large/data.bin"},
      {"archive cannot be created", "nodir\\x.tar", "some", ReadFile, WriteFile, 0,
       "Cannot open the file 'nodir\\x.tar'(3)\n", -1, ""},
  };
  mkdir("large");
  file("large\\data.bin", pattern(300000, 5));
  g_read_budget = 200000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toltar_sys_read = c.read;
    toltar_sys_write = c.write;
    int result = 1;
    toltar_notes notes{};
    std::string out =
        capture_stdout(dir_ + "\\stdout.txt", [&] { result = tar_dir(c.archive, c.source, &notes); });
    EXPECT_EQ(c.result, result);
    EXPECT_STREQ(c.failed, notes.failed);
    toltar_notes_free(&notes);
    EXPECT_EQ(c.message, out);
    std::string path = dir_ + "\\" + c.archive;
    if (c.size < 0) {
      EXPECT_FALSE(winfs::exists(path));
    } else {
      EXPECT_EQ(static_cast<std::size_t>(c.size), winfs::read_file(path).size());
    }
  }
}

// The archive that replaces another: written under a temporary name, moved
// over the final name only when complete; on failure the earlier archive
// stays byte for byte and no temporary file is left.
TEST_F(TarStreamTest, ReplacingPackerKeepsTheEarlierArchiveOnFailure) {
  mkdir("some");
  file("some\\x", pattern(3000, 1));
  const std::string earlier(10000, 'o');
  const std::string taken = "final.tar." + std::to_string(GetCurrentProcessId()) + "-0.tmp";
  file(taken, "someone's file at the first temporary name");

  struct Case {
    const char* what;
    const char* source;
    toltar_write_fn write;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"complete", "some", WriteFile, -1, ""},
      {"short write", "some", short_write, 0, "Cannot write to the file 'final.tar'(112)\n"},
      {"reader fails", "nothing", WriteFile, 0, "toltar_read() error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file("final.tar", earlier);
    toltar_sys_write = c.write;
    int result = 1;
    std::string out =
        capture_stdout(dir_ + "\\stdout.txt", [&] { result = tar_dir_replace("final.tar", c.source); });
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.message, out);
    std::string now = winfs::read_file(dir_ + "\\final.tar");
    if (c.result) {
      EXPECT_EQ(pull("some", 65535).stream, now);
    } else {
      EXPECT_EQ(earlier, now);
    }
    EXPECT_EQ((std::vector<std::string>{"final.tar", taken, "some", "stdout.txt"}),
              winfs::list_names(dir_));
    EXPECT_EQ("someone's file at the first temporary name", winfs::read_file(dir_ + "\\" + taken));
  }
}

}  // namespace
