// The trace log's lines: the tracing globals, and the composition of one line
// (time stamp, level letter, module and site, process tag, function name,
// failure location, message, ending from errno). Where the lines go is the
// sink's business (tracesink.h): the trace file in the product.
#include "trace/tracelog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/datefmt.h"
#include "config/env.h"
#include "trace/tracesink.h"

const char* log_fn = "??";
int log_module = 0;
int log_site = 0;
int log_call_level = 0;
int log_errloc = 0;
int log_errloc_shown = 0;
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

constexpr std::size_t kPatternLimit = 1024;  // a message pattern is cut to this
constexpr std::size_t kPrintfSize = 520;     // log_printf's text buffer

// Writes the message: the pattern cut to 1024 characters, its final newline
// dropped and its other newlines made blanks, then expanded with the
// arguments (whose text is left alone).
void write_message(FILE* out, const char* pattern, va_list args) {
  char cut[kPatternLimit + 1];
  std::size_t length = strnlen(pattern, kPatternLimit);
  std::memcpy(cut, pattern, length);
  cut[length] = '\0';
  if (length > 0 && cut[length - 1] == '\n') cut[--length] = '\0';
  for (std::size_t i = 0; i < length; ++i)
    if (cut[i] == '\n') cut[i] = ' ';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vfprintf(out, cut, args);
#pragma GCC diagnostic pop
}

// The line ending from the error number: the system's text for a Windows
// error code, the C library's for one of its own numbers (1 to 42), the
// number alone otherwise.
void write_ending(FILE* out, int error_number, bool system_code) {
  char text[256];
  if (error_number == 0)
    std::fputs("\n", out);
  else if (system_code && log_system_text(static_cast<unsigned long>(error_number), text, sizeof text))
    std::fprintf(out, " (%d: %s)\n", error_number, text);
  else if (!system_code && error_number >= 1 && error_number <= 42)
    std::fprintf(out, " (%d: %s)\n", error_number, std::strerror(error_number));
  else
    std::fprintf(out, " (%d)\n", error_number);
}

}  // namespace

// Time stamp of a line, e.g. "2005/01/17 22:38:42".
const char* log_time_stamp() {
  std::time_t now = std::time(nullptr);
  const struct tm* local = std::localtime(&now);
  if (local == nullptr) return "0000/00/00 00:00:00";
  return mystrftime(local, "%y/%m/%d %H:%M:%S");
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

int log_print(const char* pattern, ...) {
  int error_number = errno;
  bool system_code = error_number != 0 && error_number == log_syserr;
  errno = 0;
  log_syserr = -1;
  FILE* out = log_sink_begin();
  if (out != nullptr) {
    const char* stamp = log_time_stamp();
    char letter = log_level_letter(log_call_level);
    const char* tag = log_sink_tag();
    if (log_errloc != 0) {
      if (tag)
        std::fprintf(out, "%s %c%04d%04d %s %s [L%d]: ", stamp, letter, log_module, log_site, tag,
                     log_fn, log_errloc);
      else
        std::fprintf(out, "%s %c%04d%04d %s [L%d]: ", stamp, letter, log_module, log_site, log_fn,
                     log_errloc);
      log_errloc_shown = log_errloc;
      log_errloc = 0;
    } else if (tag) {
      std::fprintf(out, "%s %c%04d%04d %s %s: ", stamp, letter, log_module, log_site, tag, log_fn);
    } else {
      std::fprintf(out, "%s %c%04d%04d %s: ", stamp, letter, log_module, log_site, log_fn);
    }
    va_list args;
    va_start(args, pattern);
    write_message(out, pattern, args);
    va_end(args);
    write_ending(out, error_number, system_code);
    std::fflush(out);
  }
  log_sink_end();
  errno = 0;
  return out != nullptr ? 0 : -1;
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
