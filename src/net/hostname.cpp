// The local host name.
#include "net/hostname.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/prefs.h"
#include "net/hostlookup.h"
#include "net/inaddr.h"
#include "trace/tracelog.h"

// Works out the local host name in stages that rewrite the caller's buffer. mygethostname takes
// the system's name, may complete it through a forward and a reverse lookup, folds it with
// hostname_fold and lets QMX_HOSTNAME replace it if gethinaddr gives both the same address.
// strip_domain steers both the lookups and the fold, so readstripdomain has to run before
// mygethostname for the setting to count.
int strip_domain = 0;

namespace {

constexpr int kModule = 2010;

// Whether text is shorter than size characters and, with its zero, fits
// bytes.
bool fits(const char* text, int size, int bytes) {
  const std::size_t length = std::strlen(text);
  return length < static_cast<std::size_t>(bytes) &&
         text_units(text, length) < static_cast<std::size_t>(size);
}

}  // namespace

void hostname_fold(char* buf, int bytes) {
  for (int i = 0; i < bytes - 1 && buf[i] != '\0'; ++i) {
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
  const int bytes = size > 0 ? host_name_bytes(size) : 0;
  // A name that fills the buffer whole has no end: refused like a failure.
  if (size <= 0 || gethostname(buf, bytes) != 0 ||
      std::memchr(buf, '\0', static_cast<std::size_t>(bytes)) == nullptr ||
      !fits(buf, size, bytes)) {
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
          if (fits(back->h_name, size, bytes))
            std::snprintf(buf, static_cast<std::size_t>(bytes), "%s", back->h_name);
        }
        xmfree(copy);
      }
    }
  }

  hostname_fold(buf, bytes);

  const char* wanted = get_pref("QMX_HOSTNAME");
  if (wanted != nullptr) {
    TRACE(40, "mygethostname", kModule, 250, "QMX_HOSTNAME: %s", wanted);
    if (!fits(wanted, size, bytes)) {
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
      std::snprintf(buf, static_cast<std::size_t>(bytes), "%s", wanted);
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
