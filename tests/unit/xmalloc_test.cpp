#include "base/xmalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

unsigned char header_byte(void* p, int i) { return static_cast<unsigned char*>(p)[i - 16]; }

bool aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

TEST(Xmalloc, ChoosesClassBySizePlusHeader) {
  struct Case {
    std::size_t size;
    unsigned char klass;  // header byte 0: class index, 0x1A for a separate block
  } cases[] = {
      {0, 0}, {16, 0}, {17, 1}, {1024, 19}, {1040, 19}, {1041, 20}, {2048, 21}, {2049, 0x1A},
      {100000, 0x1A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* p = xmalloc(c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(header_byte(p, 0), c.klass);
    EXPECT_EQ(header_byte(p, 1), 0xA5);
    EXPECT_EQ(static_cast<unsigned char*>(p)[0], 0);
    EXPECT_TRUE(aligned16(p));
    EXPECT_EQ(xmfree(p), -1);
  }
}

TEST(Xmalloc, EveryBlockOfEveryClassIsAligned) {
  // Several blocks of each class, so that blocks after the first of a chunk
  // are checked too.
  std::vector<void*> blocks;
  for (std::size_t size = 0; size <= 2100; size += 7)
    for (int i = 0; i < 3; ++i) blocks.push_back(xmalloc(size));
  for (void* p : blocks) {
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p)) << p;
  }
  for (void* p : blocks) EXPECT_EQ(xmfree(p), -1);
}

TEST(Xmalloc, LastReleasedIsFirstReusedAndCountersFollowClassSize) {
  int before = stxmemused;
  void* a = xmalloc(100);  // class 6, 128 bytes
  EXPECT_EQ(stxmemused, before + 128);
  EXPECT_GE(maxxmemused, stxmemused);
  void* b = xmalloc(100);
  EXPECT_NE(a, b);
  EXPECT_EQ(xmfree(b), -1);
  EXPECT_EQ(xmfree(a), -1);
  EXPECT_EQ(stxmemused, before);
  EXPECT_EQ(xmalloc(100), a);
  EXPECT_EQ(xmalloc(100), b);
  void* big = xmalloc(5000);
  EXPECT_EQ(stxmemused, before + 256);  // separate blocks are not counted
  xmfree(big);
  xmfree(a);
  xmfree(b);
}

TEST(Xmalloc, RefusesDoubleFreeAndForeignBlocks) {
  void* p = xmalloc(10);
  ASSERT_EQ(xmfree(p), -1);
  EXPECT_EQ(xmfree(p), 0);  // freed twice: the free list is left alone
  void* again = xmalloc(10);
  void* other = xmalloc(10);
  EXPECT_EQ(again, p);
  EXPECT_NE(other, p);

  unsigned char foreign[32] = {};
  EXPECT_EQ(xmfree(foreign + 16), 0);
  EXPECT_EQ(xmfree(nullptr), 0);
  xmfree(again);
  xmfree(other);
}

TEST(Xmalloc, NeverHandsOutOverlappingSmallBlocks) {
  // Blocks of the smallest class are 32 bytes apart, 16 of them usable:
  // releasing one must not disturb its live neighbours.
  void* blocks[64];
  for (auto& b : blocks) {
    b = xmalloc(16);
    std::memset(b, 0x5A, 16);
  }
  for (int i = 0; i < 64; i += 2) ASSERT_EQ(xmfree(blocks[i]), -1);
  for (int i = 1; i < 64; i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(header_byte(blocks[i], 1), 0xA5);
    EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[15], 0x5A);
    EXPECT_EQ(xmfree(blocks[i]), -1);
  }
}

TEST(Mymalloc, CheckModeCatchesDamagedFooterAndUnknownBlocks) {
  void* before_check = mymalloc(8);
  ASSERT_EQ(mymalloc_check(1), -1);
  auto* p = static_cast<unsigned char*>(mymalloc(10));
  auto* q = static_cast<unsigned char*>(mymalloc(20));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned16(p));
  EXPECT_TRUE(aligned16(q));
  EXPECT_EQ(std::memcmp(p - 4, "AZER", 4), 0);
  EXPECT_EQ(std::memcmp(p + 10, "TREZ", 4), 0);
  EXPECT_EQ(memtab_check(), nullptr);
  EXPECT_STREQ(memtab_check_block(before_check), "unknown bloc");

  p[10] = 'X';  // one byte past the block
  EXPECT_STREQ(memtab_check_block(p), "bad bloc footer");
  ASSERT_NE(memtab_check(), nullptr);
  EXPECT_NE(std::strstr(memtab_check(), "bad bloc footer"), nullptr);
  myfree(q);  // refused: a damaged block anywhere stops releases
  EXPECT_EQ(memtab_check_block(q), nullptr);

  p[10] = 'T';
  myfree(q);
  EXPECT_STREQ(memtab_check_block(q), "unknown bloc");
  myfree(before_check);  // not listed: nothing released
  EXPECT_EQ(mymalloc_check(0), -1);
  myfree(before_check);
  ASSERT_EQ(mymalloc_check(1), -1);
  p[-1] = 0;
  EXPECT_STREQ(memtab_check_block(p), "bad bloc header");
  p[-1] = 'R';
  myfree(p);
  mymalloc_check(0);
}

}  // namespace
