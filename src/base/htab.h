// Symbol hash tables: a fixed array of slots, a key's home slot chosen by a
// hash, collisions chained through spare slots of the same array, more
// spare slots added in separate blocks when it runs out. The table holds
// pointers to its callers' records and never copies or releases them;
// records are never removed and a table is never released.
#pragma once

#include <cstddef>

struct hslot {
  void* entry;   // record held, null for an empty slot
  hslot* next;   // following slot of the chain
};

// Returns a pointer to the key of a record.
using hkey_fn = const void* (*)(const void* record);

struct htab {
  int nbuckets;       // home slots: the first nbuckets entries of slots
  hslot* free_slots;  // chain of spare overflow slots, null when none left
  int keylen;         // key length in bytes; -1 for zero-terminated text keys
  hkey_fn getkey;     // null: a record's key is the text its first word points to
  int grow;           // 1: extend at once when out of overflow slots; 0: borrow empty buckets first
  hslot* ext;         // first extension block (its slot 0 links the blocks)
  hslot* slots;       // capacity entries, in the same block right after the header
};

// New table of `capacity` slots (below 2 raised to 2), half of them plus one
// as buckets. Null for a capacity below 0, a key length outside -1..500, or
// exhausted memory. hinit grows at once, hinit_compact borrows empty
// buckets before growing.
htab* hinit(int capacity, int keylen, hkey_fn getkey);
htab* hinit_compact(int capacity, int keylen, hkey_fn getkey);

// The record whose key equals `key`, or null (also for a null table or key).
void* hlec(htab* table, const void* key);

// Inserts a record. 0 inserted; 1 table or record null; 3 a record with an
// equal key is already there; 4 no slot could be added. On any code but 0
// the table is unchanged.
int hins(htab* table, void* record);

// hins, with one retry after extending by 19 slots when it returns 4; a
// failure is described under `label` to err_report_tag. Returns hins' code.
int hinsx(htab* table, void* record, const char* label);

// Adds n - 1 overflow slots (n below 2 raised to 2) in a new block.
// 0; 5 for a null table, a negative n, or exhausted memory.
int hext(htab* table, int n);

// Bucket index of a key of `length` bytes; a zero byte ends its contribution.
int hhash(const htab* table, const void* key, int length);

// 0 when the first `length` bytes are equal, else the difference of the
// first unequal bytes taken as unsigned.
int hkeycmp(const void* a, const void* b, int length);
