// Both tokenizers over the input as a memory image (loaded by lex_load from a
// file) and as a C stream, then the escape and number helpers on it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/lexer.h"

namespace {

// Takes tokens until the end; every token's kind is valid and its text is
// terminated inside the buffer.
void scan(FILE* h, int (*next)(FILE*)) {
  for (;;) {
    int kind = next(h);
    if (kind < LEX_END || kind > LEX_WORD) std::abort();
    if (std::memchr(lex_buf, 0, LEX_BUF_SIZE) == nullptr) std::abort();
    if (kind == LEX_END) return;
  }
}

// Both tokenizers over one open input; rewind restarts it.
template <typename Rewind>
void scan_both(FILE* h, Rewind rewind) {
  lex_char = 0;
  scan(h, lex_next);
  rewind();
  scan(h, lex_next_raw);
}

const std::string& image_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/lexer_fuzz." +
                    std::to_string(getpid());
    return p;
  }();
  return path;
}

void scan_image(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(image_path().c_str(), "wb");
  if (out == nullptr) std::abort();
  if (std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  FILE* h = lex_load(image_path().c_str());
  if (h == nullptr) std::abort();
  if (h == LEX_MEMORY) {
    scan_both(h, [] { lex_cur = lex_image; });
  } else {  // files under 10 bytes are read as a stream
    scan_both(h, [h] { std::rewind(h); });
  }
  lex_close(h);
  std::remove(image_path().c_str());
}

void scan_stream(const uint8_t* data, size_t size) {
  if (size == 0) return;
  FILE* h = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (h == nullptr) std::abort();
  scan_both(h, [h] { std::rewind(h); });
  std::fclose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scan_image(data, size);
  scan_stream(data, size);
  std::string text(reinterpret_cast<const char*>(data), size);
  lex_hex(text.c_str());
  for (size_t i = 0; i + 1 < size; i += 2) lex_mnemonic(data[i], data[i + 1]);
  return 0;
}
