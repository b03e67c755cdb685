// Lengths of paths and names as the system counts them.
#include "base/textunits.h"

#include <climits>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

std::size_t text_units(const char* text) {
  return text != nullptr ? text_units(text, std::strlen(text)) : 0;
}

std::size_t text_units(const char* text, std::size_t bytes) {
  if (text == nullptr || bytes == 0) return 0;
#ifdef _WIN32
  // The length of the text converted as the file functions convert it. A
  // text too long for the conversion is longer than any path.
  if (bytes > INT_MAX) return bytes;
  int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), nullptr, 0);
  return units > 0 ? static_cast<std::size_t>(units) : bytes;
#else
  // UTF-8: every byte that does not continue a character begins one; a
  // four-byte character takes two units.
  std::size_t units = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p < reinterpret_cast<const unsigned char*>(text) + bytes; ++p) {
    if ((*p & 0xC0) == 0x80) continue;
    units += *p >= 0xF0 ? 2 : 1;
  }
  return units;
#endif
}
