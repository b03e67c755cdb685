// The loaders of the character translation and mnemonic tables from the
// codeset files of the lang directory.
#pragma once

#include "config/chartab.h"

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
