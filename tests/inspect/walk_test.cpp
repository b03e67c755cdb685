// The walk over an archive file larger than the part of it that is mapped at
// a time: every member's data, read or skipped, arrives whole and in order.
#include "inspect/archive/walk.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdlib>
#include <string_view>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using members = std::vector<std::pair<std::string, std::string>>;

// A tar archive of the members, as bytes.
std::string tar_of(const members& files) {
  archive* a = archive_write_new();
  archive_write_set_format_ustar(a);
  std::vector<char> out(64 << 20);
  std::size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& [name, data] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(out.data(), used);
}

std::string bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Reads the data of the outer members it is told to and takes the digests
// of the inner archives' members.
struct recorder : walk_visitor {
  std::map<std::string, std::string> read;
  std::map<std::string, uint64_t> digests;
  void member(const walk_member& m, walk_data& data) override {
    if (!m.container.empty() || m.name != "tolinfo/read.bin") return;
    std::string& into = read[m.name];
    data.pass(0, [&into](const char* p, std::size_t n) {
      into.append(p, n);
      return true;
    });
  }
  void inner_end(const walk_member&, const std::string& error) override { EXPECT_EQ(error, ""); }
  bool wants_digests() const override { return true; }
  void digest(const walk_member& m, uint64_t digest, digest_cover cover) override {
    EXPECT_EQ(cover, digest_cover::whole) << m.name;
    digests[m.name] = digest;
  }
};

TEST(Walk, ReadsAFileLargerThanItsMappingWhole) {
  // Odd sizes, so that members and the blocks after a skip start anywhere
  // in a mapped part, across several parts.
  members inner;
  for (unsigned i = 0; i < 6; ++i) inner.emplace_back("log/f" + std::to_string(i), bytes(1'500'001 + 70'001 * i, i));
  members outer = {{"tolinfo/skipped.bin", bytes(5'000'003, 10)},
                   {"tolinfo/log.tar", tar_of(inner)},
                   {"tolinfo/read.bin", bytes(6'000'007, 11)}};
  std::string archive = tar_of(outer);
  char path[] = "/tmp/walk_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  close(fd);
  recorder r;
  walk_source source;
  source.path = path;
  walk_result result = walk_archive(source, r, true);
  unlink(path);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.members, 3);
  EXPECT_TRUE(r.read["tolinfo/read.bin"] == outer[2].second);
  ASSERT_EQ(r.digests.size(), inner.size());
  for (const auto& [name, data] : inner) EXPECT_EQ(r.digests[name], XXH3_64bits(data.data(), data.size())) << name;
}

// A file cut short by another program while the walk reads it: the walk
// ends with an error where the file now ends, not with the end of the
// program, although the part of the file mapped reached further.
TEST(Walk, AFileThatShrinksWhileReadEndsTheWalkWithAnError) {
  members outer = {{"tolinfo/first.bin", bytes(100'000, 20)}, {"tolinfo/read.bin", bytes(3'000'000, 21)}};
  std::string archive = tar_of(outer);
  char path[] = "/tmp/walk_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  struct cutter : walk_visitor {
    int fd;
    std::size_t read = 0;
    std::string data;
    void member(const walk_member& m, walk_data& data) override {
      if (m.name != "tolinfo/read.bin") return;
      // The file is cut just after this member's start, once its first
      // block has been given (the part of the file mapped reaches further).
      data.pass(0, [this](const char* p, std::size_t n) {
        if (read == 0) EXPECT_EQ(ftruncate(fd, 200'000), 0);
        read += n;
        this->data.append(p, n);
        return true;
      });
    }
    void inner_end(const walk_member&, const std::string&) override {}
  } c;
  c.fd = fd;
  walk_source source;
  source.path = path;
  walk_result result = walk_archive(source, c, true);
  close(fd);
  unlink(path);
  EXPECT_NE(result.error, "");  // the file's new end, or the pages lost past it
  EXPECT_LT(c.read, std::size_t{3'000'000}) << c.read;
}

}  // namespace
