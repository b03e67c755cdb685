// The trace log. In shared mode (the product's mode) every line opens the
// trace file, appends, flushes and closes it, so that several processes can
// trace into one file; two files, .lg1 and .lg2, take turns to keep the trace
// within MAX_LOGSIZE bytes.
#include "trace/tracelog.h"

#include <windows.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/xmalloc.h"
#include "config/env.h"
#include "config/installdir.h"
#include "fsutil/dirs.h"
#include "lang/datefmt.h"

const char* log_fn = "??";
int log_module = 0;
int log_site = 0;
int log_call_level = 0;
int log_errloc = 0;
int log_syserr = -1;

int log_level = 0;
int log_quiet = 0;
int log_verbose = 0;
int log_max_size = 100000;
int log_mode = 2;
int log_to_stderr = 0;
const char* log_errmsg = nullptr;

setting_lookup_fn var_lookup = mygetenv;

namespace {

constexpr std::size_t kPathSize = 260;
constexpr std::size_t kPatternLimit = 1024;  // a message pattern is cut to this
constexpr std::size_t kPrintfSize = 520;     // log_printf's text buffer
constexpr int kSharedMode = 1;
constexpr int kDirMode = 0755;

char* log_name = nullptr;
char log_proc_tag[1024] = "";
char log_dir[kPathSize] = "";
char log_path[kPathSize] = "";
FILE* log_file = nullptr;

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

// Time stamp of a line, e.g. "2005/01/17 22:38:42".
const char* time_stamp() {
  std::time_t now = std::time(nullptr);
  const struct tm* local = std::localtime(&now);
  if (local == nullptr) return "0000/00/00 00:00:00";
  return mystrftime(local, "%y/%m/%d %H:%M:%S");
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
  if (toluma_dir == nullptr || std::strlen(toluma_dir) >= kPathSize) {
    log_errloc = 172;
    return -1;
  }
  if (std::strlen(toluma_dir) + 9 > kPathSize) {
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
      std::strlen(name) + std::strlen(log_dir) + 16 > kPathSize) {
    errno = 0;
    return -1;
  }
  char path2[kPathSize];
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

// Writes the message: the pattern cut to 1024 characters, its final newline
// dropped and its other newlines made blanks, then expanded with the
// arguments (whose text is left alone).
void write_message(const char* pattern, va_list args) {
  char cut[kPatternLimit + 1];
  std::size_t length = strnlen(pattern, kPatternLimit);
  std::memcpy(cut, pattern, length);
  cut[length] = '\0';
  if (length > 0 && cut[length - 1] == '\n') cut[--length] = '\0';
  for (std::size_t i = 0; i < length; ++i)
    if (cut[i] == '\n') cut[i] = ' ';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vfprintf(log_file, cut, args);
#pragma GCC diagnostic pop
}

// The line ending from the error number: the system's text for a Windows
// error code, the C library's for one of its own numbers (1 to 42), the
// number alone otherwise.
void write_ending(int error_number, bool system_code) {
  char text[256];
  if (error_number == 0)
    std::fputs("\n", log_file);
  else if (system_code && log_system_text(static_cast<unsigned long>(error_number), text, sizeof text))
    std::fprintf(log_file, " (%d: %s)\n", error_number, text);
  else if (!system_code && error_number >= 1 && error_number <= 42)
    std::fprintf(log_file, " (%d: %s)\n", error_number, std::strerror(error_number));
  else
    std::fprintf(log_file, " (%d)\n", error_number);
}

}  // namespace

int log_system_text(unsigned long code, char* text, unsigned long size) {
  if (size == 0) return 0;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, text, static_cast<DWORD>(size), nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  text[n] = '\0';
  return n > 0 ? -1 : 0;
}

char log_level_letter(int level) {
  switch (level) {
    case 10: return 'E';
    case 20: return 'I';
    case 30: return 'X';
    case 40:
    case 50: return 'V';
    case 60:
    case 80: return 'D';
    default: return '?';
  }
}

int log_init(int mode, const char* program, const char* prefix, const char* name,
             int to_stderr, const char* version) {
  const char* value = setting(prefix, "LOGLEVEL");
  log_level = value ? std::atoi(value) : 20;
  value = setting(prefix, "MASK");
  log_quiet = value ? std::atoi(value) : 0;
  log_verbose = log_level > 30 ? 1 : 0;
  log_to_stderr = to_stderr;
  log_mode = mode;
  if (name != nullptr) log_name = xstrdup(name);
  log_errloc = 0;
  value = var_lookup("MAX_LOGSIZE");
  log_max_size = value ? std::atoi(value) : 100000;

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
                 time_stamp(), has_program ? program : "", has_version ? " " : "",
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
  if (const char* value = setting(prefix, "LOGLEVEL")) log_level = std::atoi(value);
  if (const char* value = setting(prefix, "MASK")) log_quiet = std::atoi(value);
  log_verbose = log_level > 30 ? 1 : 0;
  if (const char* value = var_lookup("MAX_LOGSIZE")) log_max_size = std::atoi(value);
  if (shared_mode() && log_open(log_name, log_to_stderr) != 0) return;
  if (log_level != previous && log_file != nullptr) {
    std::fprintf(log_file, ">>>>>>>>> LOG VARS RESET USING PREF, LOGLEVEL=\"%d\"", log_level);
    if (log_quiet != 0) std::fprintf(log_file, ", MASK=\"%d\"", log_quiet);
    std::fputs("\n", log_file);
    std::fflush(log_file);
  }
  if (shared_mode()) log_close();
}

int log_print(const char* pattern, ...) {
  DWORD last_error = GetLastError();
  EnterCriticalSection(&log_lock());
  int error_number = errno;
  bool system_code = error_number != 0 && error_number == log_syserr;
  errno = 0;
  log_syserr = -1;
  bool written = false;
  if (shared_mode() && log_open(log_name, log_to_stderr) != 0) {
    // nothing to write to
  } else if (log_file == nullptr) {
    log_errmsg = "Open the log file first";
    log_errloc = 422;
  } else {
    // A line that took the file past its limit was finished there; the next
    // line goes to the file that the selection picks now.
    bool reopened = true;
    if (log_file != stderr && log_path[0] != '\0') {
      file_state current = examine(log_path);
      if (current.exists && current.size >= log_max_size) {
        log_close();
        reopened = log_open(log_name, log_to_stderr) == 0;
      }
    }
    if (reopened) {
      const char* stamp = time_stamp();
      char letter = log_level_letter(log_call_level);
      const char* tag = shared_mode() ? log_proc_tag : nullptr;
      if (log_errloc != 0) {
        if (tag)
          std::fprintf(log_file, "%s %c%04d%04d %s %s [L%d]: ", stamp, letter, log_module,
                       log_site, tag, log_fn, log_errloc);
        else
          std::fprintf(log_file, "%s %c%04d%04d %s [L%d]: ", stamp, letter, log_module, log_site,
                       log_fn, log_errloc);
        log_errloc = 0;
      } else if (tag) {
        std::fprintf(log_file, "%s %c%04d%04d %s %s: ", stamp, letter, log_module, log_site, tag,
                     log_fn);
      } else {
        std::fprintf(log_file, "%s %c%04d%04d %s: ", stamp, letter, log_module, log_site, log_fn);
      }
      va_list args;
      va_start(args, pattern);
      write_message(pattern, args);
      va_end(args);
      write_ending(error_number, system_code);
      std::fflush(log_file);
      written = true;
    }
  }
  if (shared_mode()) log_close();
  errno = 0;
  LeaveCriticalSection(&log_lock());
  SetLastError(last_error);
  return written ? 0 : -1;
}

int log_printf(int priority, const char* pattern, ...) {
  int level;
  if (priority & 0x30) {
    level = 10;
  } else {
    switch (priority & ~0x70) {
      case 1: case 2: level = 20; break;
      case 3: level = 30; break;
      case 4: case 5: level = 40; break;
      case 6: case 7: level = 50; break;
      case 8: level = 60; break;
      default: level = 80; break;
    }
  }
  if (level > log_level) return 0;
  char text[kPrintfSize];
  va_list args;
  va_start(args, pattern);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(text, sizeof text, pattern, args);
#pragma GCC diagnostic pop
  va_end(args);
  log_context("builtin", 0, 0, level);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof text)
    log_print("message of %d bytes too long for the trace", n);
  else
    log_print("%s", text);
  return 0;
}
