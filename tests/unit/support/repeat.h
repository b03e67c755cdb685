// Texts of a given length in characters, for the limits that count
// characters as the system does rather than bytes.
#pragma once

#include <string>

// n copies of a character given in UTF-8.
inline std::string repeat(const char* character, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += character;
  return text;
}
