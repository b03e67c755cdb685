// The user profile usrperm: entries "NOM <login>" followed by "{", pairs of
// name and value, and "}", read as raw tokens by the scanner.
#include "config/profile.h"

#include <cstdio>
#include <cstring>

#include "config/lexer.h"

const char* user_lang = "EN";
const char* user_charset = "";

namespace {

// Profile values: at most 30 characters.
constexpr std::size_t kValueSize = 31;

char profile_lang[kValueSize];
char profile_charset[kValueSize];

// Copies a profile value of at most 30 characters; false when it is longer.
bool take_value(char (&buf)[kValueSize], const char** global) {
  std::size_t n = std::strlen(lex_buf);
  if (n >= sizeof buf) return false;
  std::memcpy(buf, lex_buf, n + 1);
  *global = buf;
  return true;
}

// Reads the entry of login in the open profile. False when a value is too
// long.
bool read_entry(FILE* f, const char* login) {
  int kind = lex_next_raw(f);
  for (;;) {
    while (kind != LEX_END && std::strcmp(lex_buf, "NOM") != 0) kind = lex_next_raw(f);
    if (kind == LEX_END || lex_next_raw(f) == LEX_END) return true;
    if (std::strcmp(lex_buf, login) == 0) break;
    // Another user's entry, keys or none: skipped to its closing "}", and the
    // next "NOM" is looked for from there.
    do {
      kind = lex_next_raw(f);
    } while (kind != LEX_END && std::strcmp(lex_buf, "}") != 0);
    if (kind == LEX_END) return true;
    kind = lex_next_raw(f);
  }
  for (;;) {
    if (lex_next_raw(f) == LEX_END) return true;
    if (std::strcmp(lex_buf, "}") == 0) return true;
    bool is_lang = std::strcmp(lex_buf, "LANG") == 0;
    bool is_charset = std::strcmp(lex_buf, "CHARSET") == 0;
    if (lex_next_raw(f) == LEX_END) return true;
    if (is_lang && std::strcmp(lex_buf, "EN") != 0 && !take_value(profile_lang, &user_lang))
      return false;
    if (is_charset && lex_buf[0] != '\0' && !take_value(profile_charset, &user_charset))
      return false;
  }
}

}  // namespace

bool read_user_profile(const char* path, const char* login) {
  FILE* f = lex_load(path);
  if (f == nullptr) return true;
  bool read = read_entry(f, login);
  lex_close(f);
  return read;
}
