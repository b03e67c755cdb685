// Conversion of host texts to IPv4 addresses, through the hosts file and the
// resolver when the text is no dotted address.
#include "net/inaddr.h"

#include <cstring>

#include "config/prefs.h"
#include "net/hostlookup.h"
#include "trace/tracelog.h"

namespace {

// Turns a host text into an IPv4 address, trying the numeric reading before any lookup. gethinaddr
// calls getninaddr, which calls myinet_addr and falls back to mygethostbyname when that yields
// INADDR_NONE. The first two report failure as 0, and only gethinaddr returns host byte order.
constexpr int kModule = 2030;

bool not_defined(const char* host) { return std::strcmp(host, "NOTDEFINED") == 0; }

}  // namespace

u_long myinet_addr(const char* host) {
  TRACE(60, "myinet_addr", kModule, 10, "Entering (host=%s)", host);
  if (not_defined(host)) {
    log_errloc = 36;
    TRACE(50, "myinet_addr", kModule, 30, "Bad end");
    return INADDR_NONE;
  }
  const char* alpha = get_pref("ALPHA_HOSTS");
  // The empty text is excluded because strchr would match the terminator of alpha. With
  // ALPHA_HOSTS set to 1, the text 10 is refused here, and getninaddr looks it up as a name
  // instead of reading 0.0.0.10.
  if (alpha != nullptr && host[0] != '\0' && std::strchr(alpha, host[0]) != nullptr) {
    log_errloc = 38;
    TRACE(50, "myinet_addr", kModule, 30, "Bad end");
    return INADDR_NONE;
  }
  u_long a = inet_addr(host);
  TRACE(60, "myinet_addr", kModule, 20, "Normal end (%s): %lu", host, a);
  return a;
}

u_long getninaddr(const char* host, short* err) {
  TRACE(40, "getninaddr", kModule, 40, "Entering getninaddr(), host = `%s'", host);
  if (!not_defined(host)) {
    u_long a = myinet_addr(host);
    if (a != INADDR_NONE) {
      TRACE(50, "getninaddr", kModule, 70, "getninaddr() : retoui");
      return a;
    }
    TRACE(50, "getninaddr", kModule, 50, "Calling mygethostbyname(%s)", host);
    HOSTENT* h = mygethostbyname(host);
    if (h != nullptr && h->h_addr_list[0] != nullptr) {
      in_addr in;
      std::memcpy(&in, h->h_addr_list[0], sizeof in);
      TRACE(50, "getninaddr", kModule, 60, "obtained address for host %s, expanded format is %s", host,
            inet_ntoa(in));
      TRACE(50, "getninaddr", kModule, 70, "getninaddr() : retoui");
      return in.s_addr;
    }
    // err is written only here: NOTDEFINED and success leave it as the caller set it.
    if (err != nullptr) *err = INADDR_ERR_UNKNOWN_HOST;
  }
  TRACE(10, "getninaddr", kModule, 80, "getninaddr() : retnon");
  return 0;
}

u_long gethinaddr(const char* host, short* err) {
  u_long a = getninaddr(host, err);
  if (a == 0) {
    TRACE(10, "gethinaddr", kModule, 90, "gethinaddr() : retnon");
    return 0;
  }
  return ntohl(a);
}
