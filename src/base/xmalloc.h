// Guarded allocators: the pooled allocator xmalloc/xmfree over the checked
// layer mymalloc/myfree, and the sink for the library's internal error texts.
#pragma once

#include <cstddef>

// Pooled allocation. Requests up to 2048 bytes come from 22 size classes;
// larger ones get a separate block. Every block is aligned to 16 bytes, for
// any object, and its first byte is 0. Returns null when memory is exhausted.
void* xmalloc(std::size_t size);

// Releases a block from xmalloc. Returns -1 when released; 0 when refused
// (null, a block that xmalloc did not make, or one already released), in
// which case nothing changes.
int xmfree(void* p);

// xmalloc copy of a text, or null when memory is exhausted.
char* xstrdup(const char* text);

// malloc/free, with guard bytes and a table of live blocks in check mode,
// where blocks are aligned to 16 bytes as malloc's are.
void* mymalloc(std::size_t size);
void myfree(void* p);

// Switches check mode on (1) or off (0). Returns -1; 0 when the block table
// cannot be allocated (the mode then stays as it was).
int mymalloc_check(int on);

// Null when every listed block is sound, else a text naming the first bad one.
const char* memtab_check();
// Null when the block is listed and both guards are intact, else
// "unknown bloc", "bad bloc header" or "bad bloc footer".
const char* memtab_check_block(const void* p);

// The library's sink for internal error texts: discards them.
void err_report(const char* text);
void err_report_tag(const char* text, const char* tag);

// Bytes of pooled blocks handed out and not released, and its highest value.
extern int stxmemused;
extern int maxxmemused;
