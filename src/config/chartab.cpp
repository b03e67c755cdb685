// Character translation tables and their built-in Latin-1 folding. The
// tables are constant-initialised, so they hold their built-in content before
// any code runs.
#include "config/chartab.h"

namespace {

struct span {
  int lo, hi;
  char to;  // 0: the code itself
};

// Codes 0x01 to 0xFF not listed here translate to "?"; 0x00 stays 0.
constexpr span kFold[] = {
    {0x06, 0x0D, 0},   {0x20, 0x22, 0},    {0x25, 0x3F, 0},    {0x41, 0x5A, 0},
    {0x5F, 0x7A, 0},   {0x8F, 0x8F, 'o'},  {0xA9, 0xA9, 'c'},  {0xAB, 0xAB, '<'},
    {0xAE, 0xAE, 'r'}, {0xB4, 0xB4, '\''}, {0xB8, 0xB9, '\''}, {0xB7, 0xB7, '.'},
    {0xBB, 0xBB, '>'}, {0xC0, 0xC5, 'A'},  {0xC7, 0xC7, 'C'},  {0xC8, 0xCB, 'E'},
    {0xCC, 0xCF, 'I'}, {0xD0, 0xD0, 'D'},  {0xD1, 0xD1, 'N'},  {0xD2, 0xD6, 'O'},
    {0xD8, 0xD8, 'O'}, {0xD7, 0xD7, 'X'},  {0xD9, 0xDC, 'U'},  {0xDD, 0xDD, 'Y'},
    {0xE0, 0xE5, 'a'}, {0xE7, 0xE7, 'c'},  {0xE8, 0xEB, 'e'},  {0xEC, 0xEF, 'i'},
    {0xF0, 0xF0, 'd'}, {0xF1, 0xF1, 'n'},  {0xF2, 0xF6, 'o'},  {0xF8, 0xF8, 'o'},
    {0xF7, 0xF7, '/'}, {0xF9, 0xFC, 'u'},  {0xFD, 0xFD, 'y'},  {0xFF, 0xFF, 'y'},
};

constexpr std::array<unsigned char, XLAT_SIZE> builtin_table() {
  std::array<unsigned char, XLAT_SIZE> t{};
  for (int i = 1; i < 256; i++) t[i] = '?';
  for (const span& s : kFold)
    for (int c = s.lo; c <= s.hi; c++) t[c] = static_cast<unsigned char>(s.to ? s.to : c);
  return t;
}

// 1 for the codes from 0x20 to 0x7A that the folding keeps as they are.
constexpr std::array<int, XLAT_SIZE> builtin_flags() {
  std::array<int, XLAT_SIZE> f{};
  for (const span& s : kFold)
    if (s.to == 0 && s.lo >= 0x20 && s.hi <= 0x7A)
      for (int c = s.lo; c <= s.hi; c++) f[c] = 1;
  return f;
}

}  // namespace

std::array<unsigned char, XLAT_SIZE> xlat_table = builtin_table();
std::array<int, XLAT_SIZE> xlat_flags = builtin_flags();
mnemonic_entry mnemonic_table[MNEMONIC_MAX + 1] = {};
