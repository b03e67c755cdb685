// The host-name part of the final archive's file name.
#include "collector/archivename.h"

#include <windows.h>

#include <cstring>

namespace {

// The bytes of the character that begins at p in the ANSI code page, and
// the UTF-16 units it takes. A byte that begins no valid character is one
// character of one unit, as the system's conversion counts it.
std::size_t char_bytes(const unsigned char* p, std::size_t* units) {
  *units = 1;
  if (GetACP() != CP_UTF8) return IsDBCSLeadByte(*p) && p[1] != '\0' ? 2 : 1;
  const std::size_t n = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC0 ? 2 : 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  if (n == 4) *units = 2;
  return n;
}

// Cuts text after its first max_units UTF-16 units, never inside a
// character.
void cut_to_units(char* text, std::size_t max_units) {
  auto* p = reinterpret_cast<unsigned char*>(text);
  std::size_t taken = 0;
  while (*p != '\0') {
    std::size_t units;
    const std::size_t bytes = char_bytes(p, &units);
    if (taken + units > max_units) break;
    taken += units;
    p += bytes;
  }
  *p = '\0';
}

}  // namespace

void archive_host_part(char* host) {
  for (char* c = host; *c != '\0'; ++c) {
    if (*c == '.') {
      *c = '\0';
      break;
    }
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F || std::strchr("\\/:*?\"<>|", *c) != nullptr) *c = '_';
  }
  cut_to_units(host, ARCHIVE_HOST_UNITS_MAX);
}
