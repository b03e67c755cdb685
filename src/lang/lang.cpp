// Language selection.
#include "lang/lang.h"

#include <cstdio>
#include <cstring>

#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/installdir.h"
#include "config/lexer.h"
#include "lang/textline.h"
#include "lang/timeinfo.h"
#include "lang/xlat.h"

namespace {

constexpr std::size_t kCodeSize = 64;
constexpr std::size_t kCharsetSize = 32;
constexpr std::size_t kAliasLineSize = 128;

// Copies the n characters at text into buf, a buffer of size bytes; false,
// with the buffer unchanged, when they do not fit.
bool set_text(char* buf, std::size_t size, const char* text, std::size_t n) {
  if (n >= size) return false;
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return true;
}

// Reads the alias file name ("alias.lang" or "alias.codeset") of the lang
// directory line by line, handing each line's two words to apply until it
// returns false. The reading stops at the end of the file, at an empty line
// and at a line with fewer than two words; a line too long to be read is
// passed over.
template <typename F>
void read_aliases(const char* name, F apply) {
  std::FILE* f = lex_open(name, "lang\\", nullptr, "r", toluma_dir);
  if (f == nullptr) return;
  char line[kAliasLineSize];
  char from[kAliasLineSize], to[kAliasLineSize];
  text_line got;
  while ((got = read_text_line(f, line, sizeof line)) != text_line::end) {
    if (got == text_line::too_long) continue;
    if (std::sscanf(line, "%127s %127s", from, to) != 2) break;
    if (!apply(from, to)) break;
  }
  std::fclose(f);
}

}  // namespace

int setup_lang(const char* text) {
  if (text == nullptr || *text == '\0') {
    timeinfo_key("");
    load_timeinfo(text);
    return 0;
  }

  char code[kCodeSize];
  char charset[kCharsetSize] = "";
  const char* dot = std::strchr(text, '.');
  std::size_t code_len = dot != nullptr ? static_cast<std::size_t>(dot - text) : std::strlen(text);
  if (!set_text(code, sizeof code, text, code_len)) return 0;
  if (dot != nullptr && !set_text(charset, sizeof charset, dot + 1, std::strlen(dot + 1))) return 0;

  read_aliases("alias.lang", [&](const char* from, const char* to) {
    if (std::strcmp(from, code) != 0) return true;
    const char* to_dot = std::strchr(to, '.');
    std::size_t to_len = to_dot != nullptr ? static_cast<std::size_t>(to_dot - to) : std::strlen(to);
    const char* to_charset = to_dot != nullptr ? to_dot + 1 : "";
    bool take_charset = charset[0] == '\0';
    // Both parts must fit before either changes.
    if (to_len >= sizeof code || (take_charset && std::strlen(to_charset) >= sizeof charset))
      return true;
    set_text(code, sizeof code, to, to_len);
    if (!take_charset) return true;
    set_text(charset, sizeof charset, to_charset, std::strlen(to_charset));
    return false;
  });
  read_aliases("alias.codeset", [&](const char* from, const char* to) {
    if (std::strcmp(from, charset) != 0) return true;
    set_text(charset, sizeof charset, to, std::strlen(to));
    return false;
  });

  // No codeset file can lie under an installation directory too long for a path.
  char lang_dir[PATH_BYTES_MAX];
  const char* install = toluma_dir != nullptr ? toluma_dir : "";
  int n = std::snprintf(lang_dir, sizeof lang_dir, "%s\\lang", install);
  bool lang_dir_fits = n >= 0 && static_cast<std::size_t>(n) < sizeof lang_dir &&
                       text_units(lang_dir) < PATH_UNITS_MAX;

  char* lang_copy = xstrdup(code);
  if (lang_copy == nullptr) return 0;
  user_lang = lang_copy;

  if (charset[0] == '\0' && user_charset != nullptr &&
      !set_text(charset, sizeof charset, user_charset, std::strlen(user_charset)))
    charset[0] = '\0';
  if (charset[0] != '\0') {
    char* charset_copy = xstrdup(charset);
    if (charset_copy == nullptr) return 0;
    user_charset = charset_copy;
    if (lang_dir_fits) load_nis(user_charset, lang_dir, xlat_table, &xlat_flags);
  }
  if (lang_dir_fits) load_codeset_nis(lang_dir);

  return load_timeinfo(text) != 0 ? -1 : 0;
}
