// Time information of a language.
#include "lang/timeinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/datefmt.h"
#include "base/numconv.h"
#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/env.h"
#include "config/lexer.h"

timeinfo_rec timeinfo_keys[TIMEINFO_KEYS] = {
    {"ABB_DATE", 1, "%m-%d-%y"},  {"FULL_DATE", 2, "%O %d, %A %y"},
    {"ABB_MONTH", 3, nullptr},    {"FULL_MONTH", 4, nullptr},
    {"ABB_WEEK", 5, nullptr},     {"FULL_WEEK", 6, nullptr},
    {"TIME", 7, "%H:%M:%S"},      {"STR_OK", 8, "Yy"},
    {"STR_NOT_OK", 9, "Nn"},      {"{", 10, nullptr},
    {"}", 11, nullptr},           {"HM_TIME", 12, "%Hh%M"},
    {"SEPMIL", 13, "."},          {"SEPDEC", 14, ","},
    {"MDY_DATE", 15, "%O %d, %y"},
};

htab* timeinfo_symtab = nullptr;

namespace {

constexpr int kOpenBrace = 10;
constexpr int kCloseBrace = 11;
// Two directories that each fit a path, a separator and "\\lang".
constexpr std::size_t kDirListSize = 2 * PATH_BYTES_MAX + 8;

struct name_list {
  const char** names;
  int size;
};

// The date formatter's name table that a list key fills.
name_list names_of(int id) {
  switch (id) {
    case 3: return {abb_month_names, 12};
    case 4: return {full_month_names, 12};
    case 5: return {abb_week_names, 7};
    case 6: return {full_week_names, 7};
    default: return {nullptr, 0};
  }
}

// The copies from files that are in place in timeinfo_keys and the name
// tables, one entry per place at most, so that a copy replaced by a later
// line or file is released rather than lost.
const char* g_copies[TIMEINFO_KEYS + 12 + 12 + 7 + 7];

// Puts a copy of text in place; the copy it replaces is released when it
// came from a file. Nothing changes when memory is exhausted.
void put_copy(const char*& place, const char* text) {
  char* copy = xstrdup(text);
  if (copy == nullptr) return;
  for (const char*& c : g_copies) {
    if (c != nullptr && c == place) {
      xmfree(const_cast<char*>(c));
      c = nullptr;
      break;
    }
  }
  place = copy;
  for (const char*& c : g_copies) {
    if (c == nullptr) {
      c = copy;
      return;
    }
  }
}

// Results of load_timeinfo.
constexpr int kRead = 0;
constexpr int kNotString = 1;
constexpr int kNoCount = 2;

}  // namespace

const void* timeinfo_keyname(const void* record) {
  return static_cast<const timeinfo_rec*>(record)->key;
}

int timeinfo_key(const char* word) {
  if (timeinfo_symtab == nullptr) {
    htab* table = hinit_compact(25, -1, timeinfo_keyname);
    if (table == nullptr) return 0;
    timeinfo_symtab = table;
    for (timeinfo_rec& rec : timeinfo_keys) {
      int code = hins(table, &rec);
      if (code == 4 && (hext(table, 19) != 0 || hins(table, &rec) != 0)) return 0;
    }
  }
  void* rec = hlec(timeinfo_symtab, word);
  return rec != nullptr ? static_cast<timeinfo_rec*>(rec)->id : 0;
}

// The record of a key word, or null.
static timeinfo_rec* find_key(const char* word) {
  if (timeinfo_key(word) == 0) return nullptr;
  return static_cast<timeinfo_rec*>(hlec(timeinfo_symtab, word));
}

int load_timeinfo(const char* language) {
  const char* dir = mygetenv("TOLUMA_DIR");
  if (dir == nullptr) dir = "/opt/toluma";
  char dirlist[kDirListSize];
  if (2 * std::strlen(dir) + 9 > sizeof dirlist) return kNotString;
  std::snprintf(dirlist, sizeof dirlist, "%s%clang;%s", dir, '\\', dir);
  std::FILE* f = lex_open("timeinfo.", nullptr, language, "m", dirlist);
  if (f == nullptr) {
    timeinfo_key("");
    return kNotString;
  }
  auto done = [f](int result) {
    lex_close(f);
    return result;
  };

  lex_char = 0;
  for (;;) {
    int kind = lex_next(f);
    if (kind == LEX_END) return done(kRead);
    timeinfo_rec* rec = kind == LEX_WORD ? find_key(lex_buf) : nullptr;
    if (rec != nullptr && (rec->id == kOpenBrace || rec->id == kCloseBrace)) return done(kRead);
    if (lex_next(f) != LEX_NUMBER) return done(kNoCount);
    int count = myatoi(lex_buf);
    if (rec == nullptr) {  // no key: its count of tokens is passed over
      for (int i = 0; i < count; i++)
        if (lex_next(f) == LEX_END) return done(kRead);
      continue;
    }
    name_list list = names_of(rec->id);
    if (list.names == nullptr) {  // one string; the count is not used
      if (lex_next(f) != LEX_STRING) return done(kNotString);
      put_copy(rec->value, lex_buf);
      continue;
    }
    for (int i = 0; i < count; i++) {
      if (lex_next(f) != LEX_STRING) return done(kNotString);
      if (i >= list.size) continue;
      put_copy(list.names[i], lex_buf);
    }
  }
}
