// Host names and addresses through the product's hosts file and the system
// resolver.
#include "net/hostlookup.h"

#include <cstring>

#include "trace/tracelog.h"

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
