// The product's trace log: shared, size-limited trace files in the
// installation's log directory, written one line at a time by log_print.
//
// Call-site rule: a line of level L is written only when log_level >= L and
// log_quiet is 0, and that test comes before any argument is computed. Use
// TRACE / TRACE_ERR, which set the trace context and make the call:
//
//   TRACE(60, "clean_dir", 1, 30, "Entering");
//   TRACE_ERR(10, "mygethostbyname", 2010, 140, err, "Bad end %s", host);
#pragma once

#include <cerrno>

// Trace context, set by the call site just before log_print.
extern const char* log_fn;    // tracing function's name, "??" until set
extern int log_module;        // module code
extern int log_site;          // call-site code
extern int log_call_level;    // level of this call
extern int log_errloc;        // pending failure location, 0 when none
extern int log_errloc_shown;  // the last location a trace line showed, 0 when none
extern int log_syserr;        // errno value set from a Windows error code, -1 when none

// Settings and state.
extern int log_level;         // threshold, 0 (nothing) until log_init
extern int log_quiet;         // the MASK setting: non-zero silences guarded calls
extern int log_verbose;       // 1 when log_level > 30
extern int log_max_size;      // size limit of one trace file in bytes
extern int log_mode;          // 1 shared, anything else private
extern int log_to_stderr;     // non-zero: lines go to standard error
extern const char* log_errmsg;// text of the module's own last failure

// How settings are looked up: mygetenv until the start-up points it at get_pref.
using setting_lookup_fn = char* (*)(const char* name);
extern setting_lookup_fn var_lookup;

// Reads the settings "<prefix>LOGLEVEL", "<prefix>MASK" and MAX_LOGSIZE,
// opens the trace file (mode 1 shared) and writes the start banner.
// 0 on success, -1 when the trace file cannot be opened.
int log_init(int mode, const char* program, const char* prefix, const char* name,
             int to_stderr, const char* version);

// Re-reads the settings once the preference files are loaded; writes the
// reset line when the level changed.
void log_reload(const char* prefix);

// Writes one line with the current trace context: time stamp, prefix,
// message (printf pattern), ending from errno. 0 when written, -1 otherwise.
// Consumes errno; keeps the Windows last-error code. Does not test the level.
int log_print(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Traces under the function name "builtin" at the level mapped from the
// priority code, if log_level allows. Always 0.
int log_printf(int priority, const char* pattern, ...) __attribute__((format(printf, 2, 3)));

// Puts a Windows (or socket) error code into errno for the next trace line,
// marked so that its ending shows the system's text for the code rather than
// the C library's text for the same number.
inline void log_set_syserr(unsigned long code) {
  errno = static_cast<int>(code);
  log_syserr = errno;
}

// The system's message for a Windows error code, its line end removed, into
// text. 0 when the system has no message for it (text is then empty).
int log_system_text(unsigned long code, char* text, unsigned long size);

// The level letter of a line prefix: E, I, X, V, D or ?.
char log_level_letter(int level);

// True when a line of this level is to be written (the call-site guard).
inline bool log_wants(int level) { return log_level >= level && log_quiet == 0; }

inline void log_context(const char* fn, int module, int site, int level) {
  log_fn = fn;
  log_module = module;
  log_site = site;
  log_call_level = level;
}

#define TRACE(level, fn, module, site, ...)          \
  do {                                               \
    if (log_wants(level)) {                          \
      log_context((fn), (module), (site), (level));  \
      log_print(__VA_ARGS__);                        \
    }                                                \
  } while (0)

// As TRACE, with a Windows error code and its text shown at the end of the line.
#define TRACE_ERR(level, fn, module, site, err, ...) \
  do {                                               \
    if (log_wants(level)) {                          \
      log_context((fn), (module), (site), (level));  \
      log_set_syserr(err);                           \
      log_print(__VA_ARGS__);                        \
    }                                                \
  } while (0)
