// Conversion of numbers read from settings and files.
#include "base/numconv.h"

#include <climits>

namespace {

// The blanks the C library's atoi skips in the "C" locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int myatoi(const char* text) {
  if (text == nullptr) return 0;
  while (is_blank(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // The magnitude in unsigned arithmetic, held at INT_MAX + 1 once it passes
  // it: that is INT_MIN's magnitude, and more than any int.
  constexpr unsigned kCap = static_cast<unsigned>(INT_MAX) + 1u;
  unsigned magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    unsigned digit = static_cast<unsigned>(*text - '0');
    magnitude = magnitude > (kCap - digit) / 10 ? kCap : magnitude * 10 + digit;
  }
  if (negative) return magnitude >= kCap ? INT_MIN : -static_cast<int>(magnitude);
  return magnitude >= kCap ? INT_MAX : static_cast<int>(magnitude);
}
