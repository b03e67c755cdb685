// The common start-up. Steps not listed here are not part of this program yet.
#include "config/startup.h"

#include <cstdio>

#include "config/env.h"
#include "config/installdir.h"
#include "trace/tracelog.h"

namespace {

constexpr int kSharedTrace = 1;

// Fails the start-up at a location: stored for the next trace line.
int fail(int location) {
  log_errloc = location;
  TRACE(10, "qmx_inienv2", 2011, 220, "Bad end");
  return 0;
}

}  // namespace

int qmx_inienv2(const char* prefix, const char* /*appname*/, const char* progname,
                const char* title) {
  if (!find_install_dir()) return fail(450);

  char debug_name[1024];
  int n = std::snprintf(debug_name, sizeof debug_name, "%sDEBUG", prefix);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof debug_name) return fail(455);
  bool debug = mygetenv(debug_name) != nullptr;

  if (log_init(kSharedTrace, progname, prefix, progname, debug, title) != 0) {
    log_errloc = 464;
    return 0;
  }

  TRACE(60, "qmx_inienv2", 2011, 210, "Normal end");
  return -1;
}
