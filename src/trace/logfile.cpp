// The trace file. In shared mode (the product's mode) every line opens the
// trace file, appends, flushes and closes it, so that several processes can
// trace into one file; two files, .lg1 and .lg2, take turns to keep the trace
// within MAX_LOGSIZE bytes.
#include <windows.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/numconv.h"
#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/installdir.h"
#include "fsutil/dirs.h"
#include "trace/tracelog.h"
#include "trace/tracesink.h"

namespace {

constexpr int kSharedMode = 1;
constexpr int kDirMode = 0755;

char* log_name = nullptr;
char log_proc_tag[1024] = "";
char log_dir[PATH_BYTES_MAX] = "";
char log_path[PATH_BYTES_MAX] = "";
FILE* log_file = nullptr;
// The caller's last-error code, kept while a line is written.
DWORD log_last_error = 0;

// Held while one line is written; created once, before the first line.
CRITICAL_SECTION& log_lock() {
  static CRITICAL_SECTION lock;
  static bool created = [] {
    InitializeCriticalSection(&lock);
    return true;
  }();
  (void)created;
  return lock;
}

bool shared_mode() { return log_mode == kSharedMode; }

// The value of setting prefix+word through var_lookup; null when unset (or
// when the name would not fit its buffer).
const char* setting(const char* prefix, const char* word) {
  char name[1024];
  int n = std::snprintf(name, sizeof name, "%s%s", prefix ? prefix : "", word);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return nullptr;
  return var_lookup(name);
}

struct file_state {
  bool exists;
  long long size;
  std::time_t mtime;
};

file_state examine(const char* path) {
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return {false, 0, 0};
  return {true, st.st_size, st.st_mtime};
}

// Establishes log_dir from the installation directory and makes sure its log
// directory exists. 0 or -1.
int log_make_dir() {
  if (toluma_dir == nullptr || text_units(toluma_dir) >= PATH_UNITS_MAX) {
    log_errloc = 172;
    return -1;
  }
  if (text_units(toluma_dir) + 9 > PATH_UNITS_MAX) {
    log_errloc = 177;
    return -1;
  }
  std::snprintf(log_dir, sizeof log_dir, "%s", toluma_dir);
  std::snprintf(log_path, sizeof log_path, "%s%clog", log_dir, '\\');
  struct _stat64 st;
  if (_stat64(log_path, &st) != 0) {
    if (make_dir_path(log_path, kDirMode) != 0) {
      log_errmsg = "Can't create log dir";
      log_errloc = 181;
      return -1;
    }
    return 0;
  }
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return 0;
  log_errmsg = "Can't use Qmx log dir";
  log_errloc = 185;
  return -1;
}

// Chooses between the .lg1 and .lg2 trace files by their sizes and
// modification times; the one to start afresh is deleted. Returns the ending
// digit of the file to use.
char choose_trace_file(char* path1, char* path2) {
  file_state one = examine(path1);
  if (!one.exists) return '1';
  file_state two = examine(path2);
  bool full1 = one.size >= log_max_size;
  if (!two.exists) return full1 ? '2' : '1';
  bool full2 = two.size >= log_max_size;
  if (!full1 && full2) return '1';
  if (full1 && !full2) return '2';
  if (!full1 && !full2) return one.mtime > two.mtime ? '1' : '2';
  // Both full: the older one starts afresh; .lg2 when the times are equal.
  char* older = one.mtime < two.mtime ? path1 : path2;
  DeleteFileA(older);
  return older == path1 ? '1' : '2';
}

// Opens the trace file for appending (or takes standard error). 0 or -1;
// errno is 0 afterwards either way.
int log_open(const char* name, int to_stderr) {
  if (to_stderr) {
    log_file = stderr;
    errno = 0;
    return 0;
  }
  if (log_dir[0] == '\0') log_make_dir();
  // Without a log directory there is nowhere to write.
  if (log_dir[0] == '\0' || name == nullptr ||
      text_units(name) + text_units(log_dir) + 16 > PATH_UNITS_MAX) {
    errno = 0;
    return -1;
  }
  char path2[PATH_BYTES_MAX];
  std::snprintf(log_path, sizeof log_path, "%s%clog%c%s.lg1", log_dir, '\\', '\\', name);
  std::snprintf(path2, sizeof path2, "%s", log_path);
  path2[std::strlen(path2) - 1] = '2';
  if (choose_trace_file(log_path, path2) == '2') std::snprintf(log_path, sizeof log_path, "%s", path2);
  log_file = std::fopen(log_path, "a");
  if (log_file == nullptr) {
    log_errmsg = "Can't open public log file";
    log_errloc = 316;
    errno = 0;
    return -1;
  }
  errno = 0;
  return 0;
}

void log_close() {
  if (log_file != nullptr && log_file != stderr) {
    std::fclose(log_file);
    log_file = nullptr;
  }
}

}  // namespace

int log_init(int mode, const char* program, const char* prefix, const char* name,
             int to_stderr, const char* version) {
  const char* value = setting(prefix, "LOGLEVEL");
  log_level = value ? myatoi(value) : 20;
  value = setting(prefix, "MASK");
  log_quiet = value ? myatoi(value) : 0;
  log_verbose = log_level > 30 ? 1 : 0;
  log_to_stderr = to_stderr;
  log_mode = mode;
  if (name != nullptr) log_name = xstrdup(name);
  log_errloc = 0;
  value = var_lookup("MAX_LOGSIZE");
  log_max_size = value ? myatoi(value) : 100000;

  bool has_program = program != nullptr && *program != '\0';
  if (shared_mode()) {
    long pid = static_cast<long>(GetCurrentProcessId());
    int n = has_program
                ? std::snprintf(log_proc_tag, sizeof log_proc_tag, "%s (%ld)", program, pid)
                : std::snprintf(log_proc_tag, sizeof log_proc_tag, "(%ld)", pid);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof log_proc_tag) return -1;
  }
  if (log_open(log_name, log_to_stderr) != 0) return -1;
  errno = 0;
  if (log_level >= 20) {
    bool has_version = has_program && version != nullptr && *version != '\0';
    std::fprintf(log_file, "\n********* %s START OF APPLICATION \"%s%s%s\", LOGLEVEL=\"%d\"",
                 log_time_stamp(), has_program ? program : "", has_version ? " " : "",
                 has_version ? version : "", log_level);
    if (log_quiet != 0) std::fprintf(log_file, ", MASK=\"%d\"", log_quiet);
    std::fputs("\n", log_file);
    std::fflush(log_file);
  }
  if (shared_mode()) log_close();
  log_lock();
  return 0;
}

void log_reload(const char* prefix) {
  int previous = log_level;
  if (const char* value = setting(prefix, "LOGLEVEL")) log_level = myatoi(value);
  if (const char* value = setting(prefix, "MASK")) log_quiet = myatoi(value);
  log_verbose = log_level > 30 ? 1 : 0;
  if (const char* value = var_lookup("MAX_LOGSIZE")) log_max_size = myatoi(value);
  if (shared_mode() && log_open(log_name, log_to_stderr) != 0) return;
  if (log_level != previous && log_file != nullptr) {
    std::fprintf(log_file, ">>>>>>>>> LOG VARS RESET USING PREF, LOGLEVEL=\"%d\"", log_level);
    if (log_quiet != 0) std::fprintf(log_file, ", MASK=\"%d\"", log_quiet);
    std::fputs("\n", log_file);
    std::fflush(log_file);
  }
  if (shared_mode()) log_close();
}

FILE* log_sink_begin() {
  DWORD last_error = GetLastError();
  EnterCriticalSection(&log_lock());
  log_last_error = last_error;
  if (shared_mode() && log_open(log_name, log_to_stderr) != 0) return nullptr;
  if (log_file == nullptr) {
    log_errmsg = "Open the log file first";
    log_errloc = 422;
    return nullptr;
  }
  // A line that took the file past its limit was finished there; the next
  // line goes to the file that the selection picks now.
  if (log_file != stderr && log_path[0] != '\0') {
    file_state current = examine(log_path);
    if (current.exists && current.size >= log_max_size) {
      log_close();
      if (log_open(log_name, log_to_stderr) != 0) return nullptr;
    }
  }
  return log_file;
}

void log_sink_end() {
  if (shared_mode()) log_close();
  DWORD last_error = log_last_error;
  LeaveCriticalSection(&log_lock());
  SetLastError(last_error);
}

int log_system_text(unsigned long code, char* text, unsigned long size) {
  if (size == 0) return 0;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, text, static_cast<DWORD>(size), nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  text[n] = '\0';
  return n > 0 ? -1 : 0;
}

const char* log_sink_tag() { return shared_mode() ? log_proc_tag : nullptr; }
