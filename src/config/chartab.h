// Character translation and mnemonic tables, used by the scanner's escapes.
// The built-in content folds Latin-1 to ASCII until the language layer loads
// a codeset file into them.
#pragma once

#include <array>

constexpr int XLAT_SIZE = 1024;

// Translated byte of each character code; built-in entries 256 to 1023 are 0.
extern std::array<unsigned char, XLAT_SIZE> xlat_table;
// Flag of each character code: built-in 1 for the codes from 0x20 to 0x7A
// that translate to themselves, 0 for the others.
extern std::array<int, XLAT_SIZE> xlat_flags;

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
