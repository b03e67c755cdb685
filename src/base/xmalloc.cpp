// Guarded allocators. xmalloc serves small requests from 26 size classes cut
// from chunks and recycled through free lists; mymalloc adds guard bytes and a
// table of live blocks when check mode is on.
#include "base/xmalloc.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int stxmemused = 0;
int maxxmemused = 0;

namespace {

struct xmem_class {
  std::size_t block_size;  // bytes per block, header included
  std::size_t per_chunk;   // blocks cut from one refill
};

// Every block starts with a header of 16 bytes, so that the caller's bytes
// are aligned for any object: chunks come aligned from malloc and every class
// size is a multiple of 16.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kClassCount = 22;
constexpr unsigned char kSeparate = 0x1A;  // header byte 0 of a separate block
constexpr unsigned char kMarker = 0xA5;    // header byte 1 of every live block
constexpr std::size_t kPoolLimit = 2064;

constexpr std::array<xmem_class, kClassCount> xmem_classes = {{
    {32, 512},  {48, 256},  {64, 128},  {80, 32},
    {96, 24},   {112, 20},  {128, 20},  {144, 20},
    {176, 6},   {208, 5},   {240, 4},   {272, 4},
    {336, 3},   {400, 2},   {464, 2},   {528, 2},
    {656, 1},   {784, 1},   {912, 1},   {1056, 1},
    {1552, 1},  {2064, 1},
}};
static_assert(kHeader % 16 == 0);
static_assert([] {
  for (const xmem_class& c : xmem_classes)
    if (c.block_size % 16 != 0 || c.block_size <= kHeader) return false;
  return xmem_classes[kClassCount - 1].block_size == kPoolLimit;
}());

// Built with TOLUMA_EACH_BLOCK_MALLOC, every block comes from mymalloc on its
// own, as a separate block, so that a memory checker sees each block's bounds
// (the pools would hide an overrun into a neighbouring block).
#ifdef TOLUMA_EACH_BLOCK_MALLOC
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

// Free blocks of a class, last released on top. The chain is kept beside the
// blocks rather than in them, so that a released block holds nothing but its
// cleared header and the release mark that tells a second release apart.
struct free_stack {
  unsigned char** items;
  std::size_t count;
  std::size_t capacity;
};

std::array<free_stack, kClassCount> free_lists{};

bool push_free(free_stack& stack, unsigned char* block) {
  if (stack.count == stack.capacity) {
    std::size_t capacity = stack.capacity ? stack.capacity * 2 : 64;
    void* items = std::realloc(stack.items, capacity * sizeof *stack.items);
    if (items == nullptr) return false;
    stack.items = static_cast<unsigned char**>(items);
    stack.capacity = capacity;
  }
  stack.items[stack.count++] = block;
  return true;
}

// Cuts a fresh chunk into blocks for the class's free list, the lowest address
// on top. False when memory is exhausted.
bool refill(std::size_t index) {
  const xmem_class& cls = xmem_classes[index];
  free_stack& stack = free_lists[index];
  if (stack.capacity - stack.count < cls.per_chunk) {
    std::size_t capacity = stack.count + cls.per_chunk;
    void* items = std::realloc(stack.items, capacity * sizeof *stack.items);
    if (items == nullptr) return false;
    stack.items = static_cast<unsigned char**>(items);
    stack.capacity = capacity;
  }
  auto* chunk = static_cast<unsigned char*>(mymalloc(cls.block_size * cls.per_chunk));
  if (chunk == nullptr) return false;
  for (std::size_t i = cls.per_chunk; i-- > 0;) {
    unsigned char* block = chunk + i * cls.block_size;
    std::memset(block, 0, kHeader);
    stack.items[stack.count++] = block;
  }
  return true;
}

void* hand_out(std::size_t index) {
  free_stack& stack = free_lists[index];
  unsigned char* block = stack.items[--stack.count];
  block[0] = static_cast<unsigned char>(index);
  block[1] = kMarker;
  block[kHeader] = 0;
  stxmemused += static_cast<int>(xmem_classes[index].block_size);
  if (stxmemused > maxxmemused) maxxmemused = stxmemused;
  return block + kHeader;
}

// Check mode of mymalloc.
constexpr std::size_t kMemtabSlots = 5000;
// Guards: the first characters of "AZERTYUIOPASDFG", the footer reversed.
constexpr unsigned char kHeadGuard[4] = {'A', 'Z', 'E', 'R'};
constexpr unsigned char kFootGuard[4] = {'T', 'R', 'E', 'Z'};
// A guarded block starts 16 bytes before the caller's bytes, which keeps them
// aligned for any object; the header guard fills the last 4 of those bytes.
constexpr std::size_t kGuardLead = 16;
constexpr std::size_t kGuardExtra = kGuardLead + sizeof kFootGuard;

struct memtab_slot {
  void* block;       // address as handed out
  std::size_t size;  // caller's size
};

bool check_mode = false;
memtab_slot* memtab = nullptr;

memtab_slot* memtab_find(const void* p) {
  for (std::size_t i = 0; i < kMemtabSlots; ++i)
    if (memtab[i].block == p) return &memtab[i];
  return nullptr;
}

}  // namespace

void err_report(const char*) {}

void err_report_tag(const char* text, const char*) { err_report(text); }

void* xmalloc(std::size_t size) {
  std::size_t n = size + kHeader;
  if (kPooled && size <= kPoolLimit - kHeader) {
    std::size_t first = 0;
    while (xmem_classes[first].block_size < n) ++first;
    // The fitting class, or when memory for it is exhausted the next larger
    // class that still has or can get a block.
    for (std::size_t i = first; i < kClassCount; ++i)
      if (free_lists[i].count > 0 || refill(i)) return hand_out(i);
  }
  auto* block = size <= SIZE_MAX - kHeader ? static_cast<unsigned char*>(mymalloc(n)) : nullptr;
  if (block == nullptr) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Error allocating block of size %llu, stxmemused = %d, maxxmemused = %d",
                  static_cast<unsigned long long>(n), stxmemused, maxxmemused);
    err_report(text);
    return nullptr;
  }
  block[0] = kSeparate;
  block[1] = kMarker;
  std::memset(block + 2, 0, kHeader - 2);
  block[kHeader] = 0;
  return block + kHeader;
}

int xmfree(void* p) {
  if (p == nullptr) {
    err_report("xmfree(0):trying to free a nul pointer");
    return 0;
  }
  auto* user = static_cast<unsigned char*>(p);
  unsigned char* block = user - kHeader;
  if (block[1] != kMarker || block[0] > kSeparate) {
    err_report(user[0] == kMarker ? "Error xmfree: block freed twice"
                                  : "Error xmfree: not created by xmalloc");
    return 0;
  }
  if (block[0] == kSeparate) {
    user[0] = kMarker;
    std::memset(block, 0, kHeader);
    myfree(block);
    return -1;
  }
  std::size_t index = block[0];
  // A block that cannot be kept for reuse (no memory to record it) is left
  // out of the pool but still counts as released.
  if (!push_free(free_lists[index], block)) {
    err_report("Error xmfree: free list full");
  }
  user[0] = kMarker;
  std::memset(block, 0, kHeader);
  stxmemused -= static_cast<int>(xmem_classes[index].block_size);
  return -1;
}

char* xstrdup(const char* text) {
  std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(xmalloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

const char* memtab_check_block(const void* p) {
  memtab_slot* slot = memtab ? memtab_find(p) : nullptr;
  if (slot == nullptr) return "unknown bloc";
  const auto* user = static_cast<const unsigned char*>(p);
  if (std::memcmp(user - 4, kHeadGuard, 4) != 0) return "bad bloc header";
  if (std::memcmp(user + slot->size, kFootGuard, 4) != 0) return "bad bloc footer";
  return nullptr;
}

const char* memtab_check() {
  static char text[128];
  if (memtab == nullptr) return nullptr;
  for (std::size_t i = 0; i < kMemtabSlots; ++i) {
    if (memtab[i].block == nullptr) continue;
    if (const char* problem = memtab_check_block(memtab[i].block)) {
      std::snprintf(text, sizeof text, "bloc %pH,(len:%u):%s", memtab[i].block,
                    static_cast<unsigned>(memtab[i].size), problem);
      return text;
    }
  }
  return nullptr;
}

void* mymalloc(std::size_t size) {
  if (!check_mode) return std::malloc(size);
  char text[128];
  if (const char* problem = memtab_check()) {
    std::snprintf(text, sizeof text, "mymalloc(%llu):%s", static_cast<unsigned long long>(size),
                  problem);
    err_report(text);
  }
  auto* block = size <= SIZE_MAX - kGuardExtra
                    ? static_cast<unsigned char*>(std::malloc(size + kGuardExtra))
                    : nullptr;
  if (block == nullptr) {
    std::snprintf(text, sizeof text, "mymalloc(%llu):malloc(%llu):no memory",
                  static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(size) + kGuardExtra);
    err_report(text);
    return nullptr;
  }
  unsigned char* user = block + kGuardLead;
  std::memset(block, 0, kGuardLead - 4);
  std::memcpy(user - 4, kHeadGuard, 4);
  std::memcpy(user + size, kFootGuard, 4);
  memtab_slot* slot = memtab_find(nullptr);
  if (slot == nullptr) {
    err_report("mymalloc: no space on memtab");
    std::free(block);
    return nullptr;
  }
  slot->block = user;
  slot->size = size;
  return user;
}

void myfree(void* p) {
  if (p == nullptr) {
    err_report("myfree(0):trying to free a nul pointer");
    return;
  }
  if (!check_mode) {
    std::free(p);
    return;
  }
  char text[128];
  if (const char* problem = memtab_check()) {
    std::snprintf(text, sizeof text, "\rmyfree(%pH):%s", p, problem);
    err_report(text);
    return;
  }
  if (const char* problem = memtab_check_block(p)) {
    std::snprintf(text, sizeof text, "\rmyfree(%pH): %pH:%s", p, p, problem);
    err_report(text);
    return;
  }
  memtab_slot* slot = memtab_find(p);
  auto* block = static_cast<unsigned char*>(p) - kGuardLead;
  std::size_t total = slot->size + kGuardExtra;
  std::memset(block, 0xBB, total);
  block[0] = 0xAA;
  block[total - 1] = 0xCC;
  std::free(block);
  slot->block = nullptr;
  slot->size = 0;
}

int mymalloc_check(int on) {
  if (on == 0) {
    check_mode = false;
    return -1;
  }
  if (memtab == nullptr) {
    memtab = static_cast<memtab_slot*>(std::calloc(kMemtabSlots, sizeof(memtab_slot)));
    if (memtab == nullptr) return 0;
  }
  check_mode = true;
  return -1;
}
