// Socket start-up and packet trace.
#include "net/netsetup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/installdir.h"
#include "config/prefs.h"
#include "trace/tracelog.h"

int qmx_pktdebug = 0;
char qmx_pktpath[PATH_BYTES_MAX];
int qmx_wsa_started = 0;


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
    if (text_units(toluma_dir) + text_units(name) + 10 >= PATH_UNITS_MAX) return 0;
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
