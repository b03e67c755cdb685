// The common start-up that every program of the product runs first.
#include "startup/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/appenv.h"
#include "config/env.h"
#include "config/installdir.h"
#include "config/lexer.h"
#include "config/prefs.h"
#include "config/qmxlist.h"
#include "fsutil/dirs.h"
#include "lang/lang.h"
#include "net/hostname.h"
#include "net/netsetup.h"
#include "net/portrange.h"
#include "trace/tracelog.h"

const char* tolumad_dir_source = nullptr;
char* qmx_hostname = nullptr;
int qmx_first_init = -1;
int qmx_stop_location = 0;

namespace {

constexpr int kSharedTrace = 1;
// Holds the first word of "/etc/default/tolumad"; any directory that fits a
// path is far shorter.
constexpr std::size_t kWordSize = 1024;

// The Windows Sockets start-up record.
WSADATA qmx_wsadata;

// What log_errloc held when the current step began: a location that differs
// from it, or one that a trace line of the step showed, is the step's own.
int step_errloc = 0;

// Marks the start of a step whose failure stops the start-up.
void step_begin() {
  step_errloc = log_errloc;
  log_errloc_shown = 0;
}

// Keeps in qmx_stop_location why the start-up stops: the location the
// failing step stored, else the start-up's own.
void note_stop(int location) {
  if (log_errloc != 0 && log_errloc != step_errloc)
    qmx_stop_location = log_errloc;
  else if (log_errloc_shown != 0)
    qmx_stop_location = log_errloc_shown;
  else
    qmx_stop_location = location;
}

// Fails the start-up at a location: stored for the next trace line.
int fail(int location) {
  note_stop(location);
  log_errloc = location;
  TRACE(10, "qmx_inienv2", 2011, 220, "Bad end");
  return 0;
}

// Reads tolumad.cfg of the daemon directory into qmx_list and, when it was
// read whole, sets the node variables. A missing file or an error in it
// leaves the node variables at their defaults. -1, or 0 when the start-up
// must fail (location stored).
int load_daemon_config(const char* prefix) {
  if (text_units(tolumad_dir) + 12 >= PATH_UNITS_MAX) return fail(468);
  char path[PATH_BYTES_MAX];
  std::snprintf(path, sizeof path, "%s%ctolumad.cfg", tolumad_dir, '\\');
  FILE* cfg = std::fopen(path, "r");
  if (cfg == nullptr) {
    errno = 0;  // no error: the next trace line must not report it
    return -1;
  }
  int listed = loadqmxlist(cfg);
  std::fclose(cfg);
  if (listed && !loadqmxvars(prefix)) return fail(471);
  return -1;
}

}  // namespace

int find_daemon_dir() { return find_daemon_dir_from("/etc/default/tolumad"); }

int find_daemon_dir_from(const char* defaults_file) {
  const char* dir = mygetenv("TOLUMAD_DIR");
  const char* source = "environment";
  char found[kWordSize];
  if (dir == nullptr) {
    source = "installation";
    if (text_units(toluma_dir) >= 252) {
      log_errloc = 285;
      return 0;
    }
    std::snprintf(found, sizeof found, "%s%ctolumad", toluma_dir, '\\');
    if (FILE* f = std::fopen(defaults_file, "r")) {
      char word[kWordSize];
      int length = lex_first_word(f, word, sizeof word);
      std::fclose(f);
      // A word too long to read whole is too long for a directory as well.
      if (length < 0) return 0;
      if (length > 0) {
        std::memcpy(found, word, static_cast<std::size_t>(length) + 1);
        source = "defaults_file";
      }
    } else {
      errno = 0;  // the usual case on Windows, and no error for the trace
    }
    if (text_units(found) >= 252) return 0;
    if (!myputenv_value("TOLUMAD_DIR", found)) {
      log_errloc = 297;
      return 0;
    }
    dir = found;
  }
  char* copy = xstrdup(dir);
  if (copy == nullptr) {
    log_errloc = 301;
    return 0;
  }
  tolumad_dir = copy;
  tolumad_dir_source = source;
  return -1;
}

int prepare_qmxvars() {
  qmx_reset_vars();

  const char* name = app_name != nullptr ? app_name : "";
  // <daemon directory>\<application>.cfg must fit its path buffer.
  if (text_units(tolumad_dir) + text_units(name) + 5 >= PATH_UNITS_MAX) {
    log_errloc = 327;
    return 0;
  }
  std::snprintf(qmx_conffile, sizeof qmx_conffile, "%s%c%s.cfg", tolumad_dir, '\\', name);

  qmx_list = plist_new();

  // The daemon itself has no use for the daemon directory in its search path.
  if (std::strcmp(name, "tolumad") == 0) return -1;

  // A null path stands for the current directory, which stays first. The
  // extended path is as long as it needs to be; each of its directories must
  // be one the preference search can take (the daemon directory is, since its
  // configuration file name fits a path).
  const char* path = app_path != nullptr ? app_path : ".";
  if (!lex_dirlist_fits(path)) {
    log_errloc = 343;
    return 0;
  }
  const std::size_t size = std::strlen(path) + 1 + std::strlen(tolumad_dir) + 1;
  // A path that could not be allocated is left null: the search then uses the
  // current directory, and the start-up goes on.
  auto* extended = static_cast<char*>(xmalloc(size));
  if (extended != nullptr) std::snprintf(extended, size, "%s;%s", path, tolumad_dir);
  if (app_path != nullptr) xmfree(app_path);
  app_path = extended;
  return -1;
}

int qmx_inienv2(const char* prefix, const char* appname, const char* progname,
                const char* title) {
  qmx_stop_location = 0;
  step_begin();
  if (!find_install_dir()) return fail(450);
  // Nothing is created under an installation directory that is not there.
  step_begin();
  if (!is_directory(toluma_dir)) return fail(452);
  step_begin();
  if (!find_daemon_dir()) return fail(451);

  // Every setting name is the prefix and a word in a 1024-byte buffer.
  char debug_name[1024];
  if (std::strlen(prefix) + 6 >= sizeof debug_name) return fail(455);
  std::snprintf(debug_name, sizeof debug_name, "%sDEBUG", prefix);
  bool debug = mygetenv(debug_name) != nullptr;

  var_lookup = get_pref;
  step_begin();
  if (!setup_appenv(prefix, appname, progname)) return fail(459);
  setup_lang(app_lang);
  step_begin();
  if (!prepare_qmxvars()) return fail(460);

  step_begin();
  if (log_init(kSharedTrace, progname, prefix, progname, debug, title) != 0) {
    note_stop(464);
    log_errloc = 464;
    return 0;
  }
  // Found before the trace log existed: where it came from is traced now.
  if (toluma_dir_registry_view != nullptr)
    TRACE(30, "qmx_inienv2", 2011, 170, "Installation directory %s read from the %s registry view",
          toluma_dir, toluma_dir_registry_view);

  step_begin();
  if (!load_daemon_config(prefix)) return 0;

  step_begin();
  if (qmx_first_init && myWSAStartup(&qmx_wsadata) != 0) {
    TRACE(10, "qmx_inienv2", 2011, 180, "Can't initialize WinSock");
    return fail(480);
  }

  readstripdomain();
  char host[host_name_bytes(255)];
  step_begin();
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

  step_begin();
  if (!init_pktdebug(appname)) return fail(497);

  log_reload(prefix);

  if (const char* timeout = get_pref("QMX_TIMEOUT")) qmx_timeout = myatoi(timeout);
  if (const char* maxwrite = get_pref("QMX_MAXTCPWRITE")) qmx_maxtcpwrite = myatoi(maxwrite);
  init_rangeport();
  qmx_first_init = 0;

  TRACE(60, "qmx_inienv2", 2011, 210, "Normal end");
  return -1;
}
