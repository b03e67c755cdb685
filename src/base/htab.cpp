// Symbol hash tables with chained overflow slots.
#include "base/htab.h"

#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"

// Header and slots share one allocation, so a single null check covers both. Buckets come first in
// the array and the spare slots after them.
static htab* make_table(int capacity, int keylen, hkey_fn getkey, int grow) {
  if (capacity < 0 || keylen < -1 || keylen > 500) return nullptr;
  if (capacity < 2) capacity = 2;
  void* block = mymalloc(sizeof(htab) + sizeof(hslot) * static_cast<std::size_t>(capacity));
  if (block == nullptr) return nullptr;
  htab* t = static_cast<htab*>(block);
  t->slots = reinterpret_cast<hslot*>(t + 1);
  // Capacity 10 gives 6 buckets and 4 spares. Capacity 2 would give 2 buckets and no spare, so the
  // next line lowers it to 1; a new table thus starts with at least one spare.
  int nb = capacity * 50 / 100 + 1;
  if (nb == capacity) nb--;
  t->nbuckets = nb;
  t->keylen = keylen;
  t->getkey = getkey;
  t->grow = grow;
  t->ext = nullptr;
  for (int i = 0; i < nb; i++) {
    t->slots[i].entry = nullptr;
    t->slots[i].next = nullptr;
  }
  for (int i = nb; i < capacity; i++) {
    t->slots[i].entry = nullptr;
    t->slots[i].next = (i + 1 < capacity) ? &t->slots[i + 1] : nullptr;
  }
  t->free_slots = (nb < capacity) ? &t->slots[nb] : nullptr;
  return t;
}

htab* hinit(int capacity, int keylen, hkey_fn getkey) {
  return make_table(capacity, keylen, getkey, 1);
}

htab* hinit_compact(int capacity, int keylen, hkey_fn getkey) {
  return make_table(capacity, keylen, getkey, 0);
}

static const void* key_of(const htab* t, const void* record) {
  if (t->getkey != nullptr) return t->getkey(record);
  return *static_cast<const char* const*>(record);
}

// A text key's length includes its terminating zero, so "ab" and "abc" differ at the third byte
// and a prefix never matches a longer key.
static int key_length(const htab* t, const void* key) {
  if (t->keylen >= 0) return t->keylen;
  return static_cast<int>(std::strlen(static_cast<const char*>(key))) + 1;
}

int hhash(const htab* table, const void* key, int length) {
  const unsigned char* p = static_cast<const unsigned char*>(key);
  unsigned int h = 0;
  for (int i = 0; i < length; i++) {
    if (*p == 0) break;  // every later step would take the same zero byte
    // Bytes from 0x80 up count as negative, and the sum wraps as unsigned. "ab" gives 97 * 8 + 98
    // = 874, which is bucket 4 of 6.
    h = h * 8u + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(*p)));
    p++;
  }
  return static_cast<int>(h % static_cast<unsigned int>(table->nbuckets));
}

int hkeycmp(const void* a, const void* b, int length) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (int i = 0; i < length; i++)
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
  return 0;
}

void* hlec(htab* table, const void* key) {
  if (table == nullptr || key == nullptr) return nullptr;
  int len = key_length(table, key);
  hslot* s = &table->slots[hhash(table, key, len)];
  // Only a home slot can be empty here, and then no record hashes to it: slots further along a
  // chain are filled when they are linked. A chain may also hold records of other buckets, so the
  // whole key is compared.
  for (; s != nullptr && s->entry != nullptr; s = s->next)
    if (hkeycmp(key_of(table, s->entry), key, len) == 0) return s->entry;
  return nullptr;
}

// Slot 0 of the new block never holds a record; its next field links the extension blocks. A
// request for 3 therefore adds 2 usable slots.
int hext(htab* table, int n) {
  if (table == nullptr || n < 0) return 5;
  if (n < 2) n = 2;
  hslot* block = static_cast<hslot*>(mymalloc(sizeof(hslot) * static_cast<std::size_t>(n)));
  if (block == nullptr) return 5;
  block[0].entry = nullptr;
  block[0].next = nullptr;
  if (table->ext == nullptr) {
    table->ext = block;
  } else {
    hslot* last = table->ext;
    while (last->next != nullptr) last = last->next;
    last->next = block;
  }
  for (int i = 1; i < n; i++) {
    block[i].entry = nullptr;
    // The last new slot leads to the spares that were still free, so extending early loses none of
    // them.
    block[i].next = (i + 1 < n) ? &block[i + 1] : table->free_slots;
  }
  table->free_slots = &block[1];
  return 0;
}

int hins(htab* table, void* record) {
  if (table == nullptr || record == nullptr) return 1;
  const void* key = key_of(table, record);
  int len = key_length(table, key);
  int b = hhash(table, key, len);
  // A second pass happens only after hext has added at least one spare, which that pass then
  // takes.
  for (;;) {
    hslot* home = &table->slots[b];
    if (home->entry == nullptr) {
      home->entry = record;
      return 0;
    }
    hslot* last = home;
    // The walk goes to the end of the chain even when a spare is at hand: it must rule out an
    // equal key before anything changes, and it leaves last at the tail for linking.
    for (hslot* s = home; s != nullptr; s = s->next) {
      if (s->entry != nullptr && hkeycmp(key_of(table, s->entry), key, len) == 0) return 3;
      last = s;
    }
    hslot* slot = table->free_slots;
    if (slot != nullptr) {
      table->free_slots = slot->next;
    } else if (table->grow == 0) {
      // The home bucket is occupied, so a bucket found here is another one. It joins this chain as
      // an overflow slot; a later key whose home it is starts its walk there and is appended at
      // the shared tail, so lookups still reach it.
      for (int i = 0; i < table->nbuckets; i++) {
        if (table->slots[i].entry == nullptr) {
          slot = &table->slots[i];
          break;
        }
      }
    }
    if (slot != nullptr) {
      last->next = slot;
      // A spare still points to the next free slot; without this reset the chain would run on into
      // the free list.
      slot->next = nullptr;
      slot->entry = record;
      return 0;
    }
    // With 6 buckets this asks for 3 slots and gains 2.
    if (hext(table, table->nbuckets / 2) != 0) return 4;
  }
}

int hinsx(htab* table, void* record, const char* label) {
  int r = hins(table, record);
  if (r == 0) return 0;
  const char* pattern;
  if (r == 4) {
    // This adds 18 usable slots, and the insertion is then tried once more. If the extension
    // fails, r stays 4.
    if (hext(table, 19) != 0) {
      pattern = "Error symbol table, %s `%s'";
    } else {
      r = hins(table, record);
      if (r == 0) return 0;
      pattern = "Error hinsx %s `%s': %d";
    }
  } else if (r == 3) {
    pattern = "Error, %s: `%s' twice!";
  } else {
    pattern = "Internal error hinsx %s `%s': %d";
  }
  const char* name = "";
  if (record != nullptr && *static_cast<const char* const*>(record) != nullptr)
    name = *static_cast<const char* const*>(record);
  char text[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  // Every pattern gets all three arguments; those without %d ignore the code, which printf allows.
  int n = std::snprintf(text, sizeof text, pattern, label != nullptr ? label : "", name, r);
#pragma GCC diagnostic pop
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) {
    // A name too long for the message: report the code alone rather than a cut text.
    std::snprintf(text, sizeof text, "Error hinsx: %d", r);
  }
  err_report_tag(text, "HINSX");
  return r;
}
