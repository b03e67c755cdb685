// Scanner of the product's text files.
#include "config/lexer.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "base/xmalloc.h"
#include "config/chartab.h"

// Finds text files along a directory list and cuts them into tokens, with all state in globals, so
// one image and one token exist at a time. lex_open builds candidate paths and hands them to fopen
// or lex_load; the handle it returns goes to lex_next or lex_next_raw, and last to lex_close. Both
// tokenizers read through rd and ended, which hide whether bytes come from the stream or the
// image, and build the text in lex_buf. lex_next carries its look-ahead in lex_char between calls,
// whereas raw reads overwrite it without using it, so the two cannot be mixed freely on one input.
char lex_buf[LEX_BUF_SIZE];
bool lex_cut = false;
unsigned char lex_char = ' ';
char* lex_image = nullptr;
char* lex_cur = nullptr;
char* lex_end = nullptr;
char lex_path[PATH_BYTES_MAX];

namespace {

// A zero byte that lex_cur/lex_end point at when no image is loaded, with
// lex_cur past it: the memory input then reads as ended.
char g_no_image[1] = {0};

// Length of the token being built in lex_buf.
int g_len;

void tok_reset() {
  g_len = 0;
  lex_buf[0] = '\0';
  lex_cut = false;
}

// Appends while there is room; characters beyond LEX_BUF_SIZE - 1 are dropped.
void tok_add(int c) {
  if (g_len < LEX_BUF_SIZE - 1) {
    lex_buf[g_len++] = static_cast<char>(c);
  } else {
    lex_cut = true;
  }
}

void tok_end() { lex_buf[g_len] = '\0'; }

bool ended(FILE* h) {
  // The image ends only once its terminating zero has been read: with lex_cur equal to lex_end
  // there is still one byte to take. This matches a stream, where feof turns true only after a
  // read has failed.
  if (h == LEX_MEMORY) return lex_cur == nullptr || lex_cur > lex_end;
  if (h == nullptr) return true;
  // A read error ends the input as the end of file does, so no loop waits on it.
  return std::feof(h) != 0 || std::ferror(h) != 0;
}

// Reads one byte: from the image (the terminating zero is taken, then the
// input has ended) or from the stream (EOF is returned as 0xFF).
int rd(FILE* h) {
  if (h == LEX_MEMORY) {
    if (lex_cur == nullptr || lex_cur > lex_end) return 0;
    return static_cast<unsigned char>(*lex_cur++);
  }
  if (h == nullptr) return 0;
  int c = std::getc(h);
  return c == EOF ? 0xFF : c;
}

// The signed cast makes bytes from 128 up count as blanks: 0xE9 becomes -23, which is below 32.
// Outside quotes such bytes therefore separate tokens, and so does the 0xFF that rd gives at the
// end of a stream.
bool blank_translating(int c) { return static_cast<signed char>(c) <= 32; }

bool blank_raw(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Raw reads also store the character in lex_char.
int rd_raw(FILE* h) {
  int c = rd(h);
  lex_char = static_cast<unsigned char>(c);
  return c;
}

// Quoted string of lex_next, c being the opening quote q. Leaves the
// character after the closing quote in c.
int string_translating(FILE* h, int& c) {
  int q = c;
  c = rd(h);
  // The loop below looks for the closing quote only after it has stored a character, so the empty
  // string is settled here.
  if (c == q) {
    c = rd(h);
    return LEX_STRING;
  }
  for (;;) {
    if (ended(h)) return LEX_END;
    if (c == '\\') {
      int e = rd(h);
      if (ended(h)) return LEX_END;
      int byte;
      switch (e) {
        case '\\': byte = '\\'; break;
        case 'f': byte = 12; break;
        case 'n': byte = 10; break;
        case 'r': byte = 13; break;
        case 't': byte = 9; break;
        default:
          if (e >= '0' && e <= '7') {
            int d2 = rd(h);
            if (ended(h)) return LEX_END;
            int d3 = rd(h);
            if (ended(h)) return LEX_END;
            // An octal escape takes three characters: \101 gives 1*64 + 0*8 + 1 = 65, the letter
            // A. The mask keeps the result a byte, so \777, which is 511, becomes 255.
            byte = ((e - 48) * 64 + (d2 - 48) * 8 + (d3 - 48)) & 0xFF;
          } else {
            // Any other escape is a pair, so a backslash before a quote does not stand for that
            // quote alone: the character after it is taken too, and neither can close the string.
            int y = rd(h);
            if (ended(h)) return LEX_END;
            byte = lex_mnemonic(e, y);
          }
      }
      tok_add(byte);
    } else {
      tok_add(c);
    }
    c = rd(h);
    if (c == q) {
      c = rd(h);
      return LEX_STRING;
    }
  }
}

}  // namespace

int lex_next(FILE* h) {
  tok_reset();
  if (ended(h)) return LEX_END;
  int c = lex_char;
  // Zero means that no look-ahead is held, as at the start of a new input; otherwise the scan
  // resumes with the character the previous call stopped on.
  if (c == 0) c = rd(h);
  int kind;
  for (;;) {
    if (ended(h) || c == 0) {
      kind = LEX_END;
      break;
    }
    if (blank_translating(c)) {
      c = rd(h);
      continue;
    }
    if (c == '#') {
      while (c != '\n' && !ended(h)) c = rd(h);
      if (ended(h)) {
        kind = LEX_END;
        break;
      }
      c = rd(h);
      continue;
    }
    if (c == '"' || c == '\'') {
      kind = string_translating(h, c);
      break;
    }
    if (c == '-') {
      // The sign is stored and scanning goes on, so blanks after it are skipped and the next token
      // is joined to it: "- 5" gives the number "-5".
      tok_add('-');
      c = rd(h);
      continue;
    }
    if (c >= '0' && c <= '9') {
      while (c >= '0' && c <= '9') {
        tok_add(c);
        c = rd(h);
      }
      // A number or a plain word that runs into the end of the input is reported as LEX_END,
      // though lex_buf still holds its text. A final line break avoids this.
      kind = ended(h) ? LEX_END : LEX_NUMBER;
      break;
    }
    // An underscore forms a word with just the one character after it: "_ab" is read as "_a" and
    // then "ab".
    if (c == '_') {
      tok_add('_');
      c = rd(h);
      if (!ended(h)) {
        tok_add(c);
        c = rd(h);
      }
      kind = LEX_WORD;
      break;
    }
    // A brace is a word of its own only where a token starts. Within a word it is an ordinary
    // character, so "a{" stays one token.
    if (c == '{' || c == '}') {
      tok_add(c);
      c = rd(h);
      kind = LEX_WORD;
      break;
    }
    do {
      tok_add(c);
      c = rd(h);
    } while (!ended(h) && !blank_translating(c));
    kind = ended(h) ? LEX_END : LEX_WORD;
    break;
  }
  while (!ended(h) && blank_translating(c)) c = rd(h);
  lex_char = static_cast<unsigned char>(c);
  tok_end();
  return kind;
}

namespace {

// The base only decides which characters belong to the number; nothing is converted, and lex_buf
// keeps the prefix, as in "0x1F".
int number_raw(FILE* h, int c) {
  int base = 10;
  if (c == '0') {
    tok_add(c);
    base = 8;
    c = rd_raw(h);
    if (ended(h)) return LEX_END;
    if (c == 'x') {
      tok_add(c);
      base = 16;
      c = rd_raw(h);
      if (ended(h)) return LEX_END;
    }
  }
  for (;;) {
    bool digit;
    if (c < '0') {
      digit = false;
    } else if (base == 8) {
      digit = c <= '7';
    } else if (base == 10) {
      digit = c <= '9';
    } else {
      digit = c <= '9' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    if (!digit) return LEX_NUMBER;
    tok_add(c);
    c = rd_raw(h);
    if (ended(h)) return LEX_NUMBER;
  }
}

int string_raw(FILE* h, int q) {
  int c = rd_raw(h);
  for (;;) {
    if (c == q) {
      // Takes the character after the closing quote as well. The next raw call starts with a fresh
      // read, so that character is never examined and should be a separator.
      rd_raw(h);
      return LEX_STRING;
    }
    if (c == '\\') {
      tok_add(c);
      int e = rd_raw(h);
      if (ended(h)) return LEX_END;
      tok_add(e);
      // Copying the whole escape keeps a quote inside it from ending the string. After a
      // backslash, an octal digit brings two more characters, one of \bfnrt none, and any other
      // character one. The test for 0 is needed because strchr also finds the terminator of its
      // list.
      int more = 0;  // characters of the escape still to copy
      if (e >= '0' && e <= '7') {
        more = 2;
      } else if (std::strchr("\\bfnrt", e) == nullptr || e == 0) {
        more = 1;
      }
      while (more-- > 0) {
        int d = rd_raw(h);
        if (ended(h)) return LEX_END;
        tok_add(d);
      }
      c = rd_raw(h);
      continue;
    }
    if (ended(h)) return LEX_END;
    tok_add(c);
    c = rd_raw(h);
  }
}

int scan_raw(FILE* h) {
  int c = rd_raw(h);
  for (;;) {
    if (ended(h) || c == 0) return LEX_END;
    if (blank_raw(c)) {
      c = rd_raw(h);
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') return string_raw(h, c);
    if (c == '#') {
      while (c != '\n') {
        c = rd_raw(h);
        if (ended(h)) return LEX_END;
      }
      continue;
    }
    if (c == '-') {
      tok_add(c);
      c = rd_raw(h);
      if (ended(h)) return LEX_END;
      continue;
    }
    if (c >= '0' && c <= '9') return number_raw(h, c);
    for (;;) {
      if (blank_raw(c)) return LEX_WORD;
      tok_add(c);
      c = rd_raw(h);
      // Unlike in lex_next, a word that touches the end of the input is still a complete LEX_WORD.
      if (ended(h)) return LEX_WORD;
    }
  }
}

}  // namespace

int lex_next_raw(FILE* h) {
  tok_reset();
  if (ended(h)) return LEX_END;
  int kind = scan_raw(h);
  tok_end();
  return kind;
}

int lex_mnemonic(int x, int y) {
  int sy = static_cast<signed char>(y);
  if (x == 'A') return xlat_table[224 + sy];
  if (x == 'B') return xlat_table[320 + sy];
  // The key holds the second character in the high part and the first in the low part: for x 'e'
  // (101) and y ':' (58) it is 58*256 + 101 = 14949. A pair that is not in the table yields y.
  int key = sy * 256 + static_cast<signed char>(x);
  for (int i = 0; i < MNEMONIC_MAX && mnemonic_table[i].key != 0; i++)
    if (mnemonic_table[i].key == key) return mnemonic_table[i].byte & 0xFF;
  return y;
}

int lex_hex(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') text++;
  // Unsigned arithmetic lets long input wrap, keeping the low-order digits. "1F" gives 1*16 + 15 =
  // 31; text without a leading hex digit gives 0.
  unsigned int v = 0;
  for (;; text++) {
    int c = static_cast<unsigned char>(*text);
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    v = v * 16u + static_cast<unsigned int>(d);
  }
  return static_cast<int>(v);
}

int lex_first_word(FILE* stream, char* word, std::size_t size) {
  word[0] = '\0';
  int c;
  do {
    c = std::getc(stream);
  } while (c != EOF && std::isspace(c));
  std::size_t len = 0;
  for (; c != EOF && !std::isspace(c); c = std::getc(stream)) {
    // One byte is reserved for the terminator, so size 4 accepts three characters. On refusal the
    // rest of the word stays unread in the stream.
    if (len + 1 >= size) {
      word[0] = '\0';
      return -1;
    }
    word[len++] = static_cast<char>(c);
  }
  word[len] = '\0';
  return static_cast<int>(len);
}

// Size of an open file in bytes; -1 when it cannot be told or reaches
// INT_MAX. Leaves the stream at its start.
static long file_size(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(f);
  if (size < 0 || size >= INT_MAX || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

FILE* lex_load(const char* path) {
  if (lex_image != nullptr || path == nullptr) return nullptr;
  // Binary mode keeps the bytes read equal to the size measured; line-end translation would make
  // the count check below fail.
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  long size = file_size(f);
  if (size < 0) {
    std::fclose(f);
    return nullptr;
  }
  // Callers asking for an image must therefore use the handle returned here, since it may be a
  // real stream.
  if (size < 10) {
    std::fclose(f);
    return std::fopen(path, "r");
  }
  char* buf = static_cast<char*>(xmalloc(static_cast<std::size_t>(size) + 1));
  if (buf == nullptr) {
    std::fclose(f);
    return nullptr;
  }
  std::size_t got = std::fread(buf, 1, static_cast<std::size_t>(size), f);
  std::fclose(f);
  if (got != static_cast<std::size_t>(size)) {
    xmfree(buf);
    return nullptr;
  }
  lex_image = buf;
  lex_cur = buf;
  lex_end = buf + size;
  *lex_end = '\0';
  return LEX_MEMORY;
}

int lex_close(FILE* handle) {
  if (handle == LEX_MEMORY) {
    // lex_image is null when a caller scanned a text of its own, which is then left for that
    // caller to release.
    if (lex_image != nullptr) xmfree(lex_image);
    lex_image = nullptr;
    lex_end = g_no_image;
    lex_cur = g_no_image + 1;
    return 0;
  }
  if (handle == nullptr) return EOF;
  return std::fclose(handle);
}

// Appends a piece to the path buffer; false when the path would reach the
// buffer's size.
static bool path_add(char (&path)[PATH_BYTES_MAX], std::size_t& len, const char* piece) {
  std::size_t n = std::strlen(piece);
  if (len + n >= sizeof path) return false;
  std::memcpy(path + len, piece, n + 1);
  len += n;
  return true;
}

bool lex_dirlist_fits(const char* dirlist) {
  for (const char* p = dirlist; *p != '\0';) {
    std::size_t n = std::strcspn(p, ";");
    if (text_units(p, n) > LEX_DIR_MAX) return false;
    p += n;
    if (*p == ';') ++p;
  }
  return true;
}

FILE* lex_open(const char* name, const char* subdir, const char* suffix, const char* mode,
               const char* dirlist) {
  if (name == nullptr) name = "";
  if (subdir == nullptr) subdir = "";
  if (suffix == nullptr) suffix = "";
  if (dirlist == nullptr || *dirlist == '\0') dirlist = ".";
  const bool image = mode != nullptr && std::strcmp(mode, "m") == 0;
  const char* p = dirlist;
  for (;;) {
    while (*p == ';') p++;
    if (*p == '\0') return nullptr;
    const char* stop = std::strchr(p, ';');
    std::size_t n = stop != nullptr ? static_cast<std::size_t>(stop - p) : std::strlen(p);
    const char* entry = p;
    // Moving on before the checks lets each continue below go to the next entry instead of
    // repeating this one.
    p += n;
    // A directory whose path to the file would not fit is passed over: the
    // file may still be in a later, shorter one.
    if (text_units(entry, n) > LEX_DIR_MAX) continue;
    char path[PATH_BYTES_MAX];
    // The length check above is the only one guarding this copy, so PATH_BYTES_MAX must stay
    // larger than the bytes LEX_DIR_MAX units can take.
    std::memcpy(path, entry, n);
    path[n] = '\0';
    std::size_t len = n;
    // No separator goes between subdir and name, so a subdir has to end with its own backslash.
    if (!path_add(path, len, "\\") || !path_add(path, len, subdir) || !path_add(path, len, name) ||
        !path_add(path, len, suffix) || text_units(path, len) >= PATH_UNITS_MAX)
      continue;
    FILE* h = image ? lex_load(path) : std::fopen(path, mode != nullptr ? mode : "r");
    if (h != nullptr) {
      std::memcpy(lex_path, path, len + 1);
      return h;
    }
  }
}
