// The common start-up. Steps not listed here are not part of this program yet.
#include "config/startup.h"

#include <cstdio>
#include <cstring>

#include "config/appenv.h"
#include "config/env.h"
#include "config/installdir.h"
#include "config/prefs.h"
#include "trace/tracelog.h"

plist* qmx_list = nullptr;

namespace {

constexpr int kSharedTrace = 1;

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

  // Preference files: their results are not checked, a missing or broken
  // file never stops a program.
  setup_prefs(appname);
  if (std::strcmp(progname, appname) != 0) setup_prefs(progname);

  log_reload(prefix);

  TRACE(60, "qmx_inienv2", 2011, 210, "Normal end");
  return -1;
}
