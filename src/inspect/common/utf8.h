// UTF-8 as tolinspect reads it from outside input: each sequence checked
// before a text is shown or parsed.
#pragma once

#include <cstddef>
#include <cstdint>

// The length of the UTF-8 sequence at s (n bytes left) and its code point;
// 0 when the bytes there are not one (overlong, a surrogate, cut short).
inline std::size_t utf8_at(const unsigned char* s, std::size_t n, uint32_t& cp) {
  std::size_t len = s[0] < 0x80 ? 1 : (s[0] & 0xE0) == 0xC0 ? 2 : (s[0] & 0xF0) == 0xE0 ? 3 : (s[0] & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len > n) return 0;
  cp = len == 1 ? s[0] : s[0] & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (s[i] & 0x3F);
  }
  constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}
