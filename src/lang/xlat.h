// Character translation and mnemonic tables, used by the scanner's escapes,
// and their loaders from the codeset files of the lang directory. The
// built-in content folds Latin-1 to ASCII until a codeset file replaces it.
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

// Fills table with "?" (and flags, when given, with 0), then reads
// nis.<charset> found along dirlist: line r describes code r as TAB-separated
// fields, an unused one, the translated byte and the flag, both hexadecimal.
// Whole lines are read, however long. A field longer than 7 characters is
// refused (the entry keeps "?" or 0), and lines from the 1024th on are not
// read. 0 when the file is not found, -1 otherwise.
int load_nis(const char* charset, const char* dirlist, std::array<unsigned char, XLAT_SIZE>& table,
             std::array<int, XLAT_SIZE>* flags);

// Reads codeset.nis found along dirlist into mnemonic_table from its first
// record: each line two mnemonic characters and a hexadecimal code, blanks
// around them, the byte taken from xlat_table. Lines that end early, that are
// longer than 255 characters or whose code is not below 1024 are passed over;
// records beyond 300 are not kept. The end mark follows the last record.
// 0 when the file is not found, -1 otherwise.
int load_codeset_nis(const char* dirlist);
