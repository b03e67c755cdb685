// Preferences: the preference file reader and the one lookup of settings.
#include "config/prefs.h"

#include <cstring>

#include "base/plist.h"
#include "base/xmalloc.h"
#include "config/appenv.h"
#include "config/env.h"
#include "config/lexer.h"
#include "config/qmxlist.h"
#include "trace/tracelog.h"

// Loads keyword/value pairs from a preference file into a table and answers setting lookups from
// several sources. setup_prefs opens the file, has setup_preftab provide the table, lets
// read_pairs fill it with copies, and finally installs get_pref as var_lookup. get_pref works
// before any of this, because pref_find treats a missing table as holding nothing.
htab* pref_table = nullptr;

namespace {

constexpr int kModule = 60;
constexpr int kKeywordSize = 512;

}  // namespace

char* pref_find(const char* name) {
  if (pref_table == nullptr || name == nullptr) return nullptr;
  void* rec = hlec(pref_table, name);
  return rec != nullptr ? static_cast<pref*>(rec)->value : nullptr;
}

char* get_pref(const char* name) {
  if (name == nullptr) return nullptr;
  if (char* v = mygetenv(name)) return v;
  // The first source with a non-null text wins, so an empty value in the preference file still
  // hides the one in qmx_list.
  if (char* v = pref_find(name)) return v;
  if (qmx_list != nullptr) {
    if (char** v = plist_get(qmx_list, name)) return *v;
  }
  return nullptr;
}

int setup_preftab() {
  // An existing table is kept with its contents, so a further preference file adds to it. The
  // result is success even though log_errloc is set.
  if (pref_table != nullptr) {
    log_errloc = 85;
    return -1;
  }
  pref_table = hinit(201, -1, nullptr);
  if (pref_table != nullptr) return -1;
  log_errloc = 86;
  TRACE(40, "setup_preftab", kModule, 10, "Warning ! Could not initialize preference table ");
  return 0;
}

// Makes a pref from copies of keyword and value; null when memory is exhausted
// (nothing stays allocated).
static pref* make_pref(const char* keyword, const char* value) {
  pref* p = static_cast<pref*>(xmalloc(sizeof(pref)));
  if (p == nullptr) return nullptr;
  p->name = xstrdup(keyword);
  p->value = xstrdup(value);
  // Tested after both copies were tried, so either may be the missing one and each is freed
  // separately.
  if (p->name == nullptr || p->value == nullptr) {
    if (p->name != nullptr) xmfree(p->name);
    if (p->value != nullptr) xmfree(p->value);
    xmfree(p);
    return nullptr;
  }
  return p;
}

// For a pref the table did not take; make_pref guarantees that both texts are present.
static void free_pref(pref* p) {
  xmfree(p->name);
  xmfree(p->value);
  xmfree(p);
}

// Reads keyword/value pairs until the file gives something else.
static void read_pairs(FILE* f) {
  char keyword[kKeywordSize];
  for (;;) {
    int kind = lex_next_raw(f);
    if (kind != LEX_WORD && kind != LEX_STRING) return;
    std::size_t len = std::strlen(lex_buf);
    bool fits = len < sizeof keyword;
    // The keyword needs its own copy because reading the value overwrites lex_buf. At most 511
    // characters fit beside the terminator.
    if (fits) std::memcpy(keyword, lex_buf, len + 1);
    if (!fits) {
      // Too long for the keyword buffer: the pair is skipped, not cut.
      TRACE(40, "setup_prefs", kModule, 40, "Warning - error in preference file on keyword %s",
            lex_buf);
      // Reads the value of the skipped keyword too; otherwise it would be taken for the next
      // keyword and shift every later pair.
      if (lex_next_raw(f) != LEX_STRING) return;
      continue;
    }
    // The value must be quoted. A bare word or number ends the reading, but pairs already inserted
    // stay and setup_prefs still reports success.
    if (lex_next_raw(f) != LEX_STRING) {
      TRACE(40, "setup_prefs", kModule, 40, "Warning - error in preference file on keyword %s",
            keyword);
      return;
    }
    pref* p = make_pref(keyword, lex_buf);
    if (p == nullptr) continue;
    if (hinsx(pref_table, p, keyword) != 0) {
      TRACE(40, "setup_prefs", kModule, 50, "Warning - could not insert preference %s, value %s ",
            keyword, p->value);
      free_pref(p);  // refused: the table holds no pointer to it
    } else {
      TRACE(80, "setup_prefs", kModule, 60, "Adding preference %s, value %s", keyword, p->value);
    }
  }
}

int setup_prefs(const char* base) {
  // Only for the trace lines: lex_open gets app_path itself and searches "." when it is null or
  // empty.
  const char* path = app_path != nullptr ? app_path : "";
  TRACE(80, "setup_prefs", kModule, 20, "Looking for preference file in path %s", path);
  // Mode "r" gives a stream, so this works even while another file is loaded as the memory image.
  FILE* f = lex_open(base, nullptr, ".prf", "r", app_path);
  if (f == nullptr) {
    TRACE(40, "setup_prefs", kModule, 20, "Can't find file %s %s", base != nullptr ? base : "",
          path);
    log_errloc = 116;
    TRACE(60, "setup_prefs", kModule, 70, "Bad end");
    return 0;
  }
  TRACE(80, "setup_prefs", kModule, 30, "Preference file %s found", base != nullptr ? base : "");
  // Done only once a file is open, so a program without a preference file gets no table from here.
  if (!setup_preftab()) {
    log_errloc = 122;
    TRACE(10, "setup_prefs", kModule, 80, "Error");
    lex_close(f);
    return -2;
  }
  read_pairs(f);
  lex_close(f);
  // Reached only after a file was read; on the earlier returns var_lookup keeps its previous
  // value.
  var_lookup = get_pref;
  TRACE(60, "setup_prefs", kModule, 70, "Normal end");
  return -1;
}
