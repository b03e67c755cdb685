// The loaders of the codeset files into the character translation tables.
#include "lang/xlat.h"

#include <cstdio>

#include "config/lexer.h"
#include "lang/textline.h"

namespace {

// Parses the tab-separated charset file and the line-based mnemonic file into fixed-size tables.
// load_nis walks its file character by character with row and field counters, while
// load_codeset_nis works on whole lines. The second copies bytes out of xlat_table, so that table
// must already hold its final contents when it runs.
constexpr std::size_t kNisFieldSize = 8;    // 7 characters and the terminator
constexpr std::size_t kCodesetLineSize = 256;

// Blank of a codeset line: any character whose signed value is 32 or less.
bool codeset_blank(char c) { return static_cast<signed char>(c) <= 32; }

const char* skip_codeset_blanks(const char* p) {
  while (*p != '\0' && codeset_blank(*p)) p++;
  return p;
}

}  // namespace

int load_nis(const char* charset, const char* dirlist, std::array<unsigned char, XLAT_SIZE>& table,
             std::array<int, XLAT_SIZE>* flags) {
  table.fill('?');
  if (flags != nullptr) flags->fill(0);
  std::FILE* f = lex_open("nis.", nullptr, charset, "r", dirlist);
  if (f == nullptr) return 0;

  int row = 0, field = 0;
  char text[kNisFieldSize];
  std::size_t len = 0;
  bool fits = true;
  // Stores the field just ended into the current row.
  auto end_field = [&] {
    text[len] = '\0';
    if (fits && field == 1) table[row] = static_cast<unsigned char>(lex_hex(text));
    // The low byte is sign-extended, so FF is stored as -1 and 7F as 127.
    if (fits && field == 2 && flags != nullptr)
      (*flags)[row] = static_cast<signed char>(lex_hex(text) & 0xFF);
    field++;
    len = 0;
    fits = true;
  };
  int c;
  // The row test comes first, so end_field never indexes past the table.
  while (row < XLAT_SIZE && (c = std::getc(f)) != EOF) {
    if (c == '\t') {
      end_field();
    } else if (c == '\n') {
      end_field();
      row++;
      field = 0;
    } else if (len + 1 < sizeof text) {
      text[len++] = static_cast<char>(c);
    } else {
      fits = false;
    }
  }
  if (row < XLAT_SIZE && (field > 0 || len > 0)) end_field();  // a last line without LF
  std::fclose(f);
  return -1;
}

int load_codeset_nis(const char* dirlist) {
  std::FILE* f = lex_open("codeset.nis", nullptr, nullptr, "r", dirlist);
  if (f == nullptr) return 0;
  char line[kCodesetLineSize];
  int count = 0;
  text_line got;
  while ((got = read_text_line(f, line, sizeof line)) != text_line::end) {
    if (count == MNEMONIC_MAX) break;
    if (got == text_line::too_long) continue;
    const char* p = skip_codeset_blanks(line);
    if (*p == '\0') continue;
    signed char c1 = static_cast<signed char>(*p++);
    p = skip_codeset_blanks(p);
    if (*p == '\0') continue;
    signed char c2 = static_cast<signed char>(*p++);
    p = skip_codeset_blanks(p);
    if (*p == '\0') continue;
    int code = lex_hex(p);
    // The range check must precede the use of code as an index into xlat_table.
    if (code < 0 || code >= XLAT_SIZE) continue;
    // The key packs both characters into one number: 'a' and ':' give 97 * 256 + 58 = 24890.
    mnemonic_table[count++] = {c1 * 256 + c2, xlat_table[code], code};
  }
  // With MNEMONIC_MAX records kept, the mark goes to index MNEMONIC_MAX, so the table needs one
  // entry beyond that limit.
  mnemonic_table[count] = {0, 0, 0};
  std::fclose(f);
  return -1;
}
