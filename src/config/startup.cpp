// The common start-up. Steps not listed here are not part of this program yet.
#include "config/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "base/xmalloc.h"
#include "config/appenv.h"
#include "config/env.h"
#include "config/installdir.h"
#include "config/nodevars.h"
#include "config/prefs.h"
#include "net/hostname.h"
#include "net/netsetup.h"
#include "trace/tracelog.h"

plist* qmx_list = nullptr;
char* qmx_hostname = nullptr;
int qmx_first_init = -1;

namespace {

constexpr int kSharedTrace = 1;

// The Windows Sockets start-up record.
WSADATA qmx_wsadata;

// Fails the start-up at a location: stored for the next trace line.
int fail(int location) {
  log_errloc = location;
  TRACE(10, "qmx_inienv2", 2011, 220, "Bad end");
  return 0;
}

}  // namespace

int qmx_inienv2(const char* prefix, const char* appname, const char* progname,
                const char* title) {
  if (!find_install_dir()) return fail(450);

  // Every setting name is the prefix and a word in a 1024-byte buffer.
  char debug_name[1024];
  if (std::strlen(prefix) + 6 >= sizeof debug_name) return fail(455);
  std::snprintf(debug_name, sizeof debug_name, "%sDEBUG", prefix);
  bool debug = mygetenv(debug_name) != nullptr;

  var_lookup = get_pref;
  if (!setup_appenv(prefix, appname, progname)) return fail(459);
  qmx_list = plist_new();

  if (log_init(kSharedTrace, progname, prefix, progname, debug, title) != 0) {
    log_errloc = 464;
    return 0;
  }

  if (qmx_first_init && myWSAStartup(&qmx_wsadata) != 0) {
    TRACE(10, "qmx_inienv2", 2011, 180, "Can't initialize WinSock");
    return fail(480);
  }

  readstripdomain();
  char host[256];
  if (!mygethostname(host, 255)) {
    TRACE(10, "qmx_inienv2", 2011, 190, "Could not get name of local host - aborting.");
    TRACE(10, "qmx_inienv2", 2011, 200, "Could not get name of local host - aborting.");
    return fail(491);
  }
  xmfree(qmx_hostname);
  qmx_hostname = xstrdup(host);

  // Preference files: their results are not checked, a missing or broken
  // file never stops a program.
  setup_prefs(appname);
  if (std::strcmp(progname, appname) != 0) setup_prefs(progname);

  if (!init_pktdebug(appname)) return fail(497);

  log_reload(prefix);

  if (const char* timeout = get_pref("QMX_TIMEOUT")) qmx_timeout = myatoi(timeout);
  if (const char* maxwrite = get_pref("QMX_MAXTCPWRITE")) qmx_maxtcpwrite = myatoi(maxwrite);
  init_rangeport();
  qmx_first_init = 0;

  TRACE(60, "qmx_inienv2", 2011, 210, "Normal end");
  return -1;
}
