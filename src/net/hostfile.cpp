// The product's hosts file.
//
// A hosts-file line holds blank-separated fields: the address text, the main
// name and up to four aliases; "#" at the start of a field begins a comment
// that runs to the end of the line; a field in quotation marks or apostrophes
// is one field (read by the scanner, escapes translated).
#include "net/hostfile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/numconv.h"
#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/lexer.h"
#include "config/prefs.h"
#include "trace/tracelog.h"

int host_prefs_read = 0;
char* host_file = nullptr;
int host_resolver_ok = -1;
host_line host_found;

namespace {

constexpr int kModule = 2010;

// Blank: a control character or a space; the zero that ends a line is not
// one. Bytes from 128 up are parts of names (UTF-8 or the ANSI code page).
bool is_blank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= 32; }

enum class Field { none, ok, too_long };

// Takes the next field of the zero-terminated line at p into out (size
// bytes) and moves p past it. none at the end of the line, at a comment or
// at an unterminated quotation; too_long when the field is longer than
// max_units characters or does not fit out, with its length in characters
// in *units.
Field next_field(char*& p, char* out, std::size_t size, int max_units, std::size_t* units) {
  while (is_blank(*p)) ++p;
  if (*p == '\0' || *p == '#') return Field::none;
  const char* text = p;
  std::size_t len;
  if (*p == '"' || *p == '\'') {
    lex_cur = p;
    lex_end = p + std::strlen(p);
    lex_char = 0;
    if (lex_next(LEX_MEMORY) != LEX_STRING) return Field::none;
    // The scanner has consumed the first character of the next field.
    p = lex_char != 0 ? lex_cur - 1 : lex_end;
    text = lex_buf;
    len = std::strlen(lex_buf);
  } else {
    while (*p != '\0' && !is_blank(*p)) ++p;
    len = static_cast<std::size_t>(p - text);
  }
  *units = text_units(text, len);
  if (len >= size || *units > static_cast<std::size_t>(max_units)) return Field::too_long;
  std::memcpy(out, text, len);
  out[len] = '\0';
  return Field::ok;
}

// A line refused for a field (what: "an address", "a name") of units
// characters, more than max fit.
void trace_refused(int line_no, const char* what, std::size_t units, int max) {
  TRACE(20, "readhostfile", kModule, 75,
        "Line %d of host file %s refused: %s of %u characters, at most %d fit", line_no, host_file,
        what, static_cast<unsigned>(units), max);
}

// Reads line number line_no into host_found and tells whether it holds the
// name or the address sought. A line with a field too long for the tables
// matches nothing, and the trace says why; names after the fifth are
// ignored.
bool scan_line(char* line, int line_no, const char* name, const char* address) {
  host_found.name_count = 0;
  char* p = line;
  std::size_t units;
  Field f = next_field(p, host_found.addr_text, sizeof host_found.addr_text, kHostAddrTextUnitsMax,
                       &units);
  if (f == Field::too_long) trace_refused(line_no, "an address", units, kHostAddrTextUnitsMax);
  if (f != Field::ok) return false;
  bool match = address != nullptr && std::strcmp(host_found.addr_text, address) == 0;
  for (;;) {
    char field[kHostNameSize];
    f = next_field(p, field, sizeof field, kHostNameUnitsMax, &units);
    if (f == Field::none) break;
    if (f == Field::too_long) {
      trace_refused(line_no, "a name", units, kHostNameUnitsMax);
      return false;
    }
    if (host_found.name_count == kHostNameSlots) continue;
    std::memcpy(host_found.names[host_found.name_count++], field, sizeof field);
    if (name != nullptr && std::strcmp(field, name) == 0) match = true;
  }
  return match && host_found.name_count > 0;
}

// The size of the file at path, as the C library's stat reports it (a
// folder has one too); false when it cannot be examined.
bool stat_size(const char* path, long long* size) {
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return false;
#else
  struct stat st;
  if (stat(path, &st) != 0) return false;
#endif
  *size = static_cast<long long>(st.st_size);
  return true;
}

}  // namespace

// The path is kept as a copy: a later change of the environment may move the
// text get_pref returned.
void readhostprefs() {
  if (host_file != nullptr) xmfree(host_file);
  const char* path = get_pref("QMX_HOSTFILE");
  host_file = path != nullptr ? xstrdup(path) : nullptr;
  if (path != nullptr) {
    const char* only = get_pref("QMX_ONLYHOSTFILE");
    if (only != nullptr && myatoi(only) != 0) host_resolver_ok = 0;
  } else {
    TRACE(30, "readhostprefs", kModule, 10, "QMX_HOSTFILE not specified - using default routines");
  }
  host_prefs_read = -1;
}

int readhostfile(const char* name, const char* address) {
  TRACE(60, "readhostfile", kModule, 20, "Entering (hostname=%s, hostaddr=%s)",
        name ? name : "(null)", address ? address : "(null)");
  char* saved_cur = lex_cur;
  char* saved_end = lex_end;
  unsigned char saved_char = lex_char;
  auto bad_end = [&] {
    lex_cur = saved_cur;
    lex_end = saved_end;
    lex_char = saved_char;
    TRACE(10, "readhostfile", kModule, 110, "Bad end");
    return -2;
  };

  host_found.name_count = 0;
  TRACE(60, "readhostfile", kModule, 30, "File for hosts is %s", host_file);
  long long size;
  if (!stat_size(host_file, &size)) {
    TRACE(10, "readhostfile", kModule, 40, "Could not stat file '%s'", host_file);
    log_errloc = 104;
    return bad_end();
  }
  TRACE(60, "readhostfile", kModule, 50, "QMX hosts file stat ok");

  // One byte more than the data for the zero that ends the last line.
  char* data = nullptr;
  if (size >= 0 && size < INT_MAX)
    data = static_cast<char*>(xmalloc(static_cast<std::size_t>(size) + 1));
  if (data == nullptr) {
    TRACE(10, "readhostfile", kModule, 60, "Can't xmalloc [%lld]", static_cast<long long>(size));
    log_errloc = 113;
    return bad_end();
  }
  FILE* f = std::fopen(host_file, "r");
  if (f == nullptr) {
    TRACE(10, "readhostfile", kModule, 70, "Can't open [%s]", host_file);
    log_errloc = 119;
    xmfree(data);
    return bad_end();
  }
  std::size_t len = std::fread(data, 1, static_cast<std::size_t>(size), f);
  std::fclose(f);
  data[len] = '\0';

  bool found = false;
  int line_no = 0;
  for (char* line = data; line < data + len && !found;) {
    char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(data + len - line)));
    char* next = newline ? newline + 1 : data + len;
    if (newline) *newline = '\0';
    found = scan_line(line, ++line_no, name, address);
    line = next;
  }

  if (address != nullptr) {
    if (found)
      TRACE(60, "readhostfile", kModule, 80, "Found main_name=`%s',# aliases=%d", host_found.names[0],
            host_found.name_count - 1);
    else
      TRACE(60, "readhostfile", kModule, 85, "Host address `%s' not found in host file %s", address,
            host_file);
  } else {
    if (found)
      TRACE(60, "readhostfile", kModule, 90, "Found host address=`%s', # aliases=%d", host_found.addr_text,
            host_found.name_count - 1);
    else
      TRACE(60, "readhostfile", kModule, 95, "Host name `%s' not found in host file %s", name,
            host_file);
  }
  xmfree(data);
  lex_cur = saved_cur;
  lex_end = saved_end;
  lex_char = saved_char;
  TRACE(60, "readhostfile", kModule, 100, "Normal end");
  return found ? -1 : 0;
}

