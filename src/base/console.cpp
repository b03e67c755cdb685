// The console output and the transcript kept of it.
#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"

namespace {

// The transcript: a growing xmalloc block, replaced by one twice its size
// when full.
struct transcript {
  char* text = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
  bool whole = true;
};
transcript con_kept;
con_writer con_out = nullptr;  // null: standard output through the C library

// Room for more bytes and a terminating zero after the text. False when the
// memory cannot be had; the transcript is then unchanged.
bool reserve(std::size_t more) {
  std::size_t needed = con_kept.length + more + 1;
  if (needed <= con_kept.capacity) return true;
  std::size_t capacity = con_kept.capacity > 0 ? con_kept.capacity : 4096;
  while (capacity < needed) capacity *= 2;
  char* grown = static_cast<char*>(xmalloc(capacity));
  if (grown == nullptr) return false;
  if (con_kept.length > 0) std::memcpy(grown, con_kept.text, con_kept.length);
  if (con_kept.text != nullptr) xmfree(con_kept.text);
  con_kept.text = grown;
  con_kept.capacity = capacity;
  return true;
}

}  // namespace

int con_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = con_vprintf(format, args);
  va_end(args);
  return n;
}

int con_vprintf(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  if (n < 0) {
    va_end(again);
    return -1;
  }
  const std::size_t size = static_cast<std::size_t>(n);
  if (con_kept.whole && reserve(size)) {
    // Formatted once, into the transcript, and printed from there: what is
    // kept is byte for byte what was printed.
    char* at = con_kept.text + con_kept.length;
    std::vsnprintf(at, size + 1, format, again);
    va_end(again);
    con_kept.length += size;
    if (con_out != nullptr)
      con_out(at, size);
    else
      std::fwrite(at, 1, size, stdout);
    return n;
  }
  con_kept.whole = false;
  n = std::vprintf(format, again);
  va_end(again);
  return n;
}

void con_set_writer(con_writer writer) { con_out = writer; }

const char* con_transcript(std::size_t* length) {
  *length = con_kept.length;
  return con_kept.text != nullptr ? con_kept.text : "";
}

bool con_transcript_whole() { return con_kept.whole; }
