// Socket start-up, packet trace and port ranges.
#include "net/netsetup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "config/installdir.h"
#include "config/prefs.h"
#include "trace/tracelog.h"

port_range qmx_listen_ports;
port_range qmx_normal_ports;
port_range qmx_resv_ports;
int qmx_pktdebug = 0;
char qmx_pktpath[260];
int qmx_wsa_started = 0;

namespace {

// One port range: its record, its name in the warnings, default bounds,
// settings and trace sites.
struct range_rule {
  port_range* range;
  const char* name;
  int default_min;
  int default_max;
  const char* min_setting;
  const char* max_setting;
  int min_site;
  int max_site;
  bool next_above;  // next starts above max (reserved ports count down)
};

const range_rule kRanges[] = {
    {&qmx_resv_ports, "reserved", 512, 1023, "QMX_RESV_MIN_PORT", "QMX_RESV_MAX_PORT", 10, 20, true},
    {&qmx_normal_ports, "normal", 1024, 32000, "QMX_NORMAL_MIN_PORT", "QMX_NORMAL_MAX_PORT", 30, 40, false},
    {&qmx_listen_ports, "listening", 1024, 32000, "QMX_LISTEN_MIN_PORT", "QMX_LISTEN_MAX_PORT", 50, 60, false},
};

}  // namespace

int myWSAStartup(WSADATA* data) {
  if (qmx_wsa_started) {
    TRACE(10, "myWSAStartup", 2029, 100, "Already initialised");
    return 0;
  }
  int major = 1;
  int minor = 1;
  for (;;) {
    TRACE(10, "myWSAStartup", 2029, 100, "Initialising version (%d.%d) of winsock.dll \n", major, minor);
    int rc = WSAStartup(MAKEWORD(major, minor), data);
    if (rc != 0) {
      TRACE(10, "myWSAStartup", 2029, 100, "Error initializing socket\n");
      return rc;
    }
    int high_major = LOBYTE(data->wHighVersion);
    int high_minor = HIBYTE(data->wHighVersion);
    if (high_major <= major && high_minor <= minor) {
      qmx_wsa_started = -1;
      return 0;
    }
    TRACE(10, "myWSAStartup", 2029, 100, "Trying a more recent version of winsock.dll:%d.%d", high_major,
          high_minor);
    major = high_major;
    minor = high_minor;
    WSACleanup();
  }
}

// The file is closed again at once: a stream kept open for writing would make
// the packing of the log directory fail, since the archive reader lets others
// share a file for reading only.
int init_pktdebug(const char* name) {
  if (var_lookup("QMX_PKT_DEBUG") != nullptr) {
    qmx_pktdebug = -1;
    if (std::strlen(toluma_dir) + std::strlen(name) + 10 >= sizeof qmx_pktpath) return 0;
    std::snprintf(qmx_pktpath, sizeof qmx_pktpath, "%s/log/%s.pkt", toluma_dir, name);
    if (FILE* f = std::fopen(qmx_pktpath, "w")) {
      std::fclose(f);
      return -1;
    }
  }
  qmx_pktdebug = 0;
  qmx_pktpath[0] = '\0';
  return -1;
}

void init_rangeport() {
  const char* bind_try = get_pref("QMX_NB_BIND_TRY");
  int most_tries = bind_try != nullptr ? myatoi(bind_try) : 1024;
  for (const range_rule& r : kRanges) {
    port_range& range = *r.range;
    range.min = r.default_min;
    range.max = r.default_max;
    if (const char* v = get_pref(r.min_setting)) {
      int p = myatoi(v);
      if (p >= r.default_min)
        range.min = p;
      else
        TRACE(30, "init_rangeport", 2020, r.min_site, "Warning : %s minimum port %d TOO SMALL", r.name, p);
    }
    if (const char* v = get_pref(r.max_setting)) {
      int p = myatoi(v);
      if (p <= r.default_max)
        range.max = p;
      else
        TRACE(30, "init_rangeport", 2020, r.max_site, "Warning : %s maximum port %d TOO HIGH", r.name, p);
    }
    range.next = r.next_above ? range.max + 1 : range.min - 1;
    range.tries = range.max - range.min + 1;
    if (range.tries > most_tries) range.tries = most_tries;
  }
}
