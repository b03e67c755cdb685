// Symbol hash tables: sizes, the hash, growth, borrowed buckets, duplicates.
#include "base/htab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A record whose first word points to its key text, as the tables expect.
struct rec {
  const char* key;
  int id;
};

// Index of the slot holding r in the table's own array, or -1.
int slot_index(const htab* t, const void* r, int capacity) {
  for (int i = 0; i < capacity; i++)
    if (t->slots[i].entry == r) return i;
  return -1;
}

int free_count(const htab* t) {
  int n = 0;
  for (hslot* s = t->free_slots; s != nullptr; s = s->next) n++;
  return n;
}

// Text keys whose hash lands in bucket `bucket` of table t, from "k0" on.
std::vector<std::string> keys_for_bucket(const htab* t, int bucket, int count) {
  std::vector<std::string> keys;
  for (int i = 0; static_cast<int>(keys.size()) < count; i++) {
    std::string k = "k" + std::to_string(i);
    if (hhash(t, k.c_str(), static_cast<int>(k.size()) + 1) == bucket) keys.push_back(k);
  }
  return keys;
}

TEST(Htab, SizesAndKeyLengthLimits) {
  struct {
    int capacity;
    int buckets;
    int spare;
  } const cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 2, 1}, {25, 13, 12}, {201, 101, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    htab* t = hinit(c.capacity, -1, nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(c.buckets, t->nbuckets);
    EXPECT_EQ(c.spare, free_count(t));
    EXPECT_EQ(&t->slots[c.buckets], t->free_slots);
    EXPECT_EQ(1, t->grow);
  }
  EXPECT_EQ(0, hinit_compact(25, -1, nullptr)->grow);
  EXPECT_NE(nullptr, hinit(5, 500, nullptr));
  EXPECT_EQ(nullptr, hinit(5, 501, nullptr));
  EXPECT_EQ(nullptr, hinit(5, -2, nullptr));
  EXPECT_EQ(nullptr, hinit(-1, -1, nullptr));
}

TEST(Htab, HashOfTheWorkedExampleAndSignedBytes) {
  htab* t = hinit(201, -1, nullptr);
  EXPECT_EQ(81, hhash(t, "AB", 3));
  // A byte from 0x80 adds its value less 256: "\xff" is -1, wrapped modulo 2^32.
  EXPECT_EQ(static_cast<int>(0xFFFFFFFFu % 101u), hhash(t, "\xff", 2));
  EXPECT_EQ(static_cast<int>((65u * 8u + 0xFFFFFFFFu) % 101u), hhash(t, "A\xff", 3));
  // Bytes after a zero byte add nothing.
  EXPECT_EQ(hhash(t, "A", 2), hhash(t, "A\0Z", 3));
}

TEST(Htab, KeyCompareIsBytewiseUnsigned) {
  EXPECT_EQ(0, hkeycmp("abc", "abd", 2));
  EXPECT_EQ(0, hkeycmp("x", "y", 0));
  EXPECT_EQ(-1, hkeycmp("abc", "abd", 3));
  EXPECT_EQ(0xE9 - 'a', hkeycmp("\xe9", "a", 1));
}

TEST(Htab, OneBucketTableGrowsByOneSlot) {
  htab* t = hinit(0, -1, nullptr);
  rec a{"a", 1}, b{"b", 2}, c{"c", 3}, d{"d", 4};
  EXPECT_EQ(0, hins(t, &a));
  EXPECT_EQ(0, hins(t, &b));
  EXPECT_EQ(nullptr, t->ext);
  EXPECT_EQ(0, hins(t, &c));
  ASSERT_NE(nullptr, t->ext);
  EXPECT_EQ(0, free_count(t)) << "the block of 2 slots gives one usable slot";
  EXPECT_EQ(&c, t->ext[1].entry);
  EXPECT_EQ(0, hins(t, &d));
  ASSERT_NE(nullptr, t->ext[0].next) << "a second block is chained behind the first";
  for (rec* r : {&a, &b, &c, &d}) EXPECT_EQ(r, hlec(t, r->key));
  EXPECT_EQ(nullptr, hlec(t, "e"));
}

TEST(Htab, CompactTableBorrowsTheLowestEmptyBucket) {
  htab* t = hinit_compact(3, -1, nullptr);  // buckets 0 and 1, one spare slot
  ASSERT_EQ(2, t->nbuckets);
  std::vector<std::string> k1 = keys_for_bucket(t, 1, 3);
  std::vector<std::string> k0 = keys_for_bucket(t, 0, 1);
  rec r1{k1[0].c_str(), 1}, r2{k1[1].c_str(), 2}, r3{k1[2].c_str(), 3}, r0{k0[0].c_str(), 0};
  EXPECT_EQ(0, hins(t, &r1));  // home bucket 1
  EXPECT_EQ(0, hins(t, &r2));  // the spare slot
  EXPECT_EQ(0, hins(t, &r3));  // no spare left: bucket 0 is borrowed
  EXPECT_EQ(0, slot_index(t, &r3, 3));
  EXPECT_EQ(nullptr, t->ext);
  // A record whose home is the borrowed bucket goes behind the borrowed record.
  EXPECT_EQ(0, hins(t, &r0));
  EXPECT_NE(nullptr, t->ext);
  for (rec* r : {&r0, &r1, &r2, &r3}) EXPECT_EQ(r, hlec(t, r->key)) << r->key;

  // A growing table extends instead of borrowing.
  htab* g = hinit(3, -1, nullptr);
  rec g1{k1[0].c_str(), 1}, g2{k1[1].c_str(), 2}, g3{k1[2].c_str(), 3};
  for (rec* r : {&g1, &g2, &g3}) EXPECT_EQ(0, hins(g, r));
  EXPECT_EQ(nullptr, g->slots[0].entry);
  EXPECT_NE(nullptr, g->ext);
}

TEST(Htab, DuplicatesAreRefusedAndKeysAreCaseSensitive) {
  htab* t = hinit(201, -1, nullptr);
  rec a{"ab", 1}, upper{"AB", 2}, again{"ab", 3};
  EXPECT_EQ(0, hins(t, &a));
  EXPECT_EQ(0, hins(t, &upper));
  EXPECT_EQ(3, hins(t, &again));
  EXPECT_EQ(3, hinsx(t, &again, "label"));
  EXPECT_EQ(&a, hlec(t, "ab"));
  EXPECT_EQ(&upper, hlec(t, "AB"));
  EXPECT_EQ(1, hins(nullptr, &a));
  EXPECT_EQ(1, hins(t, nullptr));
  EXPECT_EQ(nullptr, hlec(nullptr, "ab"));
  EXPECT_EQ(nullptr, hlec(t, nullptr));
  EXPECT_EQ(5, hext(nullptr, 4));
  EXPECT_EQ(5, hext(t, -1));
}

// Fixed-length keys reached through getkey: a zero byte stops the hash, but
// the comparison covers every byte.
struct fixed_rec {
  int id;
  char key[4];
};
const void* fixed_key(const void* r) { return static_cast<const fixed_rec*>(r)->key; }

TEST(Htab, FixedLengthKeysCompareAllBytes) {
  htab* t = hinit(11, 4, fixed_key);
  fixed_rec a{1, {'a', 0, 'x', 'y'}}, b{2, {'a', 0, 'z', 'z'}};
  EXPECT_EQ(hhash(t, a.key, 4), hhash(t, b.key, 4));
  EXPECT_EQ(0, hins(t, &a));
  EXPECT_EQ(0, hins(t, &b));
  EXPECT_EQ(&a, hlec(t, a.key));
  EXPECT_EQ(&b, hlec(t, b.key));
  const char other[4] = {'a', 0, 'x', 'q'};
  EXPECT_EQ(nullptr, hlec(t, other));
}

TEST(Htab, ManyRecordsStayReachableThroughGrowth) {
  for (int compact = 0; compact < 2; compact++) {
    htab* t = compact ? hinit_compact(25, -1, nullptr) : hinit(25, -1, nullptr);
    std::vector<std::string> keys;
    for (int i = 0; i < 300; i++) keys.push_back("key" + std::to_string(i * 7919));
    std::vector<rec> recs(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
      recs[i] = rec{keys[i].c_str(), static_cast<int>(i)};
      ASSERT_EQ(0, hins(t, &recs[i]));
    }
    for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(&recs[i], hlec(t, keys[i].c_str()));
    for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(3, hins(t, &recs[i]));
  }
}

}  // namespace
