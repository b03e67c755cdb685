// Character translation and mnemonic tables, used by the scanner's escapes.
// Built-in content folds Latin-1 to ASCII until a codeset file replaces it.
#pragma once

#include <array>

// Translated byte of each character code; entries 256 to 1023 are 0.
extern std::array<unsigned char, 1024> xlat_table;

// One mnemonic: key = first character * 256 + second (signed characters),
// the translated byte (low byte) and the character code.
struct mnemonic_entry {
  int key;
  int byte;
  int code;
};

// Room for 300 records and the end mark; the first record with key 0 ends it.
constexpr int MNEMONIC_MAX = 300;
extern mnemonic_entry mnemonic_table[MNEMONIC_MAX + 1];
