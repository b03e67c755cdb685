// Host names through the product's hosts file and the system resolver, and
// the local host name.
//
// A hosts-file line holds blank-separated fields: the address text, the main
// name and up to four aliases; "#" at the start of a field begins a comment
// that runs to the end of the line; a field in quotation marks or apostrophes
// is one field (read by the scanner, escapes translated).
#include "net/hostname.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "base/xmalloc.h"
#include "config/lexer.h"
#include "config/prefs.h"
#include "net/inaddr.h"
#include "trace/tracelog.h"

int host_prefs_read = 0;
char* host_file = nullptr;
int host_resolver_ok = -1;
int strip_domain = 0;

namespace {

constexpr int kModule = 2010;
constexpr int kNameSlots = 5;
constexpr int kNameSize = 256;
constexpr int kAddrTextSize = 32;

// Names and address text of the last hosts-file line read.
char host_names[kNameSlots][kNameSize];
int host_name_count = 0;
char host_addr_text[kAddrTextSize];

// The module's own host entry and the storage it points into.
HOSTENT host_entry{};
char entry_names[kNameSlots][kNameSize];
char* entry_aliases[kNameSlots];
u_long host_addr;
char* entry_addr_list[2];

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

// Blank as the scanner sees it; the zero that ends a line is not one.
bool is_blank(char c) { return c != '\0' && static_cast<signed char>(c) <= 32; }

enum class Field { none, ok, too_long };

// Takes the next field of the zero-terminated line at p into out (size
// bytes) and moves p past it. none at the end of the line, at a comment or
// at an unterminated quotation; too_long when the field does not fit out.
Field next_field(char*& p, char* out, std::size_t size) {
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
  if (len >= size) return Field::too_long;
  std::memcpy(out, text, len);
  out[len] = '\0';
  return Field::ok;
}

// Reads one line into the tables and tells whether it holds the name or the
// address sought. A line with a field too long for the tables matches
// nothing; names after the fifth are ignored.
bool scan_line(char* line, const char* name, const char* address) {
  host_name_count = 0;
  char* p = line;
  if (next_field(p, host_addr_text, sizeof host_addr_text) != Field::ok) return false;
  bool match = address != nullptr && std::strcmp(host_addr_text, address) == 0;
  for (;;) {
    char field[kNameSize];
    Field f = next_field(p, field, sizeof field);
    if (f == Field::none) break;
    if (f == Field::too_long) return false;
    if (host_name_count == kNameSlots) continue;
    std::memcpy(host_names[host_name_count++], field, sizeof field);
    if (name != nullptr && std::strcmp(field, name) == 0) match = true;
  }
  return match && host_name_count > 0;
}

// Looks for exactly one of name and address in the hosts file. -1 when a
// line matched (the tables hold it), 0 when none did, -2 when the file cannot
// be read.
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

  host_name_count = 0;
  TRACE(60, "readhostfile", kModule, 30, "File for hosts is %s", host_file);
  struct _stat64 st;
  if (_stat64(host_file, &st) != 0) {
    TRACE(10, "readhostfile", kModule, 40, "Could not stat file '%s'", host_file);
    log_errloc = 104;
    return bad_end();
  }
  TRACE(60, "readhostfile", kModule, 50, "QMX hosts file stat ok");

  // One byte more than the data for the zero that ends the last line.
  char* data = nullptr;
  if (st.st_size >= 0 && st.st_size < INT_MAX)
    data = static_cast<char*>(xmalloc(static_cast<std::size_t>(st.st_size) + 1));
  if (data == nullptr) {
    TRACE(10, "readhostfile", kModule, 60, "Can't xmalloc [%lld]", static_cast<long long>(st.st_size));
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
  std::size_t len = std::fread(data, 1, static_cast<std::size_t>(st.st_size), f);
  std::fclose(f);
  data[len] = '\0';

  bool found = false;
  for (char* line = data; line < data + len && !found;) {
    char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(data + len - line)));
    char* next = newline ? newline + 1 : data + len;
    if (newline) *newline = '\0';
    found = scan_line(line, name, address);
    line = next;
  }

  if (address != nullptr) {
    if (found)
      TRACE(60, "readhostfile", kModule, 80, "Found main_name=`%s',# aliases=%d", host_names[0],
            host_name_count - 1);
    else
      TRACE(60, "readhostfile", kModule, 85, "Host address `%s' not found in host file %s", address,
            host_file);
  } else {
    if (found)
      TRACE(60, "readhostfile", kModule, 90, "Found host address=`%s', # aliases=%d", host_addr_text,
            host_name_count - 1);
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

// Builds host_entry from the line just matched, unless it already holds that
// main name: the entry then stays as it is, address and aliases included.
void fill_hostent() {
  if (host_entry.h_name != nullptr && std::strcmp(host_entry.h_name, host_names[0]) == 0) return;
  std::memcpy(entry_names, host_names, sizeof entry_names);
  host_entry.h_name = entry_names[0];
  for (int i = 1; i < host_name_count; ++i) entry_aliases[i - 1] = entry_names[i];
  entry_aliases[host_name_count - 1] = nullptr;
  host_entry.h_aliases = entry_aliases;
  // The first field is an address whatever ALPHA_HOSTS says about host texts.
  host_addr = inet_addr(host_addr_text);
  entry_addr_list[0] = reinterpret_cast<char*>(&host_addr);
  entry_addr_list[1] = nullptr;
  host_entry.h_addr_list = entry_addr_list;
  host_entry.h_addrtype = AF_INET;
  host_entry.h_length = 4;
}

}  // namespace

HOSTENT* mygethostbyname(const char* name) {
  TRACE(60, "mygethostbyname", kModule, 120, "Entering");
  if (!host_prefs_read) readhostprefs();
  HOSTENT* h;
  if (host_file != nullptr && readhostfile(name, nullptr) == -1) {
    fill_hostent();
    h = &host_entry;
  } else if (!host_resolver_ok) {
    log_errloc = 257;
    TRACE(10, "mygethostbyname", kModule, 140, "Bad end %s", name);
    return nullptr;
  } else {
    h = gethostbyname(name);
    if (h == nullptr) {
      int err = static_cast<int>(GetLastError());
      log_errloc = 267;
      TRACE_ERR(10, "mygethostbyname", kModule, 140, err, "Bad end %s", name);
      return nullptr;
    }
  }
  TRACE(60, "mygethostbyname", kModule, 130, "Normal end");
  return h;
}

HOSTENT* mygethostbyaddr(const char* addr, int len, int type) {
  TRACE(60, "mygethostbyaddr", kModule, 150, "Entering");
  // The dotted text is read from four bytes only when four are given.
  const char* text = nullptr;
  HOSTENT* h = nullptr;
  if (addr == nullptr) {
    log_errloc = 296;
  } else {
    if (len >= 4) {
      in_addr in;
      std::memcpy(&in, addr, 4);
      text = inet_ntoa(in);
    }
    TRACE(60, "mygethostbyaddr", kModule, 160, "looking for host with address `%s'", text ? text : "(null)");
    if (type != AF_INET) {
      TRACE(10, "mygethostbyaddr", kModule, 170, "Host is of wrong family %d", type);
      log_errloc = 306;
    } else if (len != 4) {
      TRACE(10, "mygethostbyaddr", kModule, 180, "Host address length is wrong (%d instead of %d)", len, 4);
      log_errloc = 313;
    } else {
      if (!host_prefs_read) readhostprefs();
      if (host_file != nullptr && readhostfile(nullptr, text) == -1) {
        fill_hostent();
        h = &host_entry;
      } else if (!host_resolver_ok) {
        log_errloc = 321;
      } else {
        h = gethostbyaddr(addr, 4, AF_INET);
        if (h == nullptr) log_errloc = 322;
      }
    }
  }
  if (h == nullptr) {
    TRACE(10, "mygethostbyaddr", kModule, 200, "Bad end (`%s')", text ? text : "(null)");
    return nullptr;
  }
  TRACE(60, "mygethostbyaddr", kModule, 190, "Normal end");
  return h;
}

void hostname_fold(char* buf, int size) {
  for (int i = 0; i < size - 1 && buf[i] != '\0'; ++i) {
    if (strip_domain && buf[i] == '.') {
      TRACE(20, "mygethostname", kModule, 240, "Warning - domainname %s in host name %s discarded",
            buf + i + 1, buf);
      buf[i] = '\0';
      return;
    }
    if (buf[i] >= 'A' && buf[i] <= 'Z') buf[i] = static_cast<char>(buf[i] - 'A' + 'a');
  }
}

int mygethostname(char* buf, int size) {
  TRACE(60, "mygethostname", kModule, 210, "Entering");
  errno = 0;
  // A name that fills the buffer whole has no end: refused like a failure.
  if (size <= 0 || gethostname(buf, size) != 0 ||
      std::memchr(buf, '\0', static_cast<std::size_t>(size)) == nullptr) {
    TRACE(50, "mygethostname", kModule, 220, "Trouble in gethostname function");
    log_errloc = 358;
    TRACE(20, "mygethostname", kModule, 300, "Bad end");
    return 0;
  }
  TRACE(40, "mygethostname", kModule, 230, "gethostname returned: %s", buf);

  if (!strip_domain && std::strchr(buf, '.') == nullptr) {
    HOSTENT* h = mygethostbyname(buf);
    if (h != nullptr && h->h_addr_list[0] != nullptr && h->h_length > 0) {
      void* copy = xmalloc(static_cast<std::size_t>(h->h_length));
      if (copy != nullptr) {
        std::memcpy(copy, h->h_addr_list[0], static_cast<std::size_t>(h->h_length));
        HOSTENT* back = mygethostbyaddr(static_cast<const char*>(copy), h->h_length, h->h_addrtype);
        if (back != nullptr) {
          TRACE(40, "mygethostname", kModule, 235, "additional search for FQDN gives: %s", back->h_name);
          if (std::strlen(back->h_name) < static_cast<std::size_t>(size))
            std::snprintf(buf, static_cast<std::size_t>(size), "%s", back->h_name);
        }
        xmfree(copy);
      }
    }
  }

  hostname_fold(buf, size);

  const char* wanted = get_pref("QMX_HOSTNAME");
  if (wanted != nullptr) {
    TRACE(40, "mygethostname", kModule, 250, "QMX_HOSTNAME: %s", wanted);
    if (std::strlen(wanted) >= static_cast<std::size_t>(size)) {
      TRACE(20, "mygethostname", kModule, 260, "Warning - QMX_HOSTNAME `%s' too long !", wanted);
      log_errloc = 404;
      TRACE(20, "mygethostname", kModule, 300, "Bad end");
      return 0;
    }
    u_long a = gethinaddr(wanted, nullptr);
    if (a == 0) {
      TRACE(20, "mygethostname", kModule, 270,
            "Warning ! Could not get internet address for QMX_HOSTNAME `%s'", wanted);
    } else if (gethinaddr(buf, nullptr) == a) {
      std::snprintf(buf, static_cast<std::size_t>(size), "%s", wanted);
    } else {
      TRACE(20, "mygethostname", kModule, 280,
            "Warning ! Internet address for QMX_HOSTNAME `%s' different to that of local host `%s'",
            wanted, buf);
    }
  }
  TRACE(60, "mygethostname", kModule, 290, "Normal end ('%s')", buf);
  return -1;
}

int readstripdomain() {
  const char* value = get_pref("STRIP_DOMAIN");
  if (value != nullptr) strip_domain = myatoi(value);
  return -1;
}
