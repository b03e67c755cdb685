// Host names through the product's hosts file and the system resolver, and
// the local host name.
#include "net/hostname.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "base/xmalloc.h"
#include "config/prefs.h"
#include "net/inaddr.h"
#include "trace/tracelog.h"

int strip_domain = 0;

namespace {

constexpr int kModule = 2010;

// The module's own host entry and the storage it points into.
HOSTENT host_entry{};
char entry_names[kHostNameSlots][kHostNameSize];
char* entry_aliases[kHostNameSlots];
u_long host_addr;
char* entry_addr_list[2];

// Builds host_entry from the line just matched, unless it already holds that
// main name: the entry then stays as it is, address and aliases included.
void fill_hostent() {
  if (host_entry.h_name != nullptr && std::strcmp(host_entry.h_name, host_found.names[0]) == 0) return;
  std::memcpy(entry_names, host_found.names, sizeof entry_names);
  host_entry.h_name = entry_names[0];
  for (int i = 1; i < host_found.name_count; ++i) entry_aliases[i - 1] = entry_names[i];
  entry_aliases[host_found.name_count - 1] = nullptr;
  host_entry.h_aliases = entry_aliases;
  // The first field is an address whatever ALPHA_HOSTS says about host texts.
  host_addr = inet_addr(host_found.addr_text);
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
