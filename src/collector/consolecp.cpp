// The console's output code page, UTF-8 for the run and restored at its end.
#include "collector/consolecp.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"

namespace {

UINT consolecp_saved = 0;  // the code page to put back; 0: none

void restore_code_page() {
  if (consolecp_saved == 0) return;
  // What is still buffered goes out in the code page it was written for.
  std::fflush(stdout);
  SetConsoleOutputCP(consolecp_saved);
  consolecp_saved = 0;
}

// Ctrl+C, Ctrl+Break or the console closing: the code page goes back before
// the default handling ends the process.
BOOL WINAPI restore_on_signal(DWORD) {
  restore_code_page();
  return FALSE;
}

// Writes bytes to the console as they are. False when the console refused.
bool write_console(HANDLE out, const char* bytes, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(out, bytes, length, &written, nullptr) || written == 0) return false;
    bytes += written;
    length -= written;
  }
  return true;
}

// The console writer for the run: the text's bytes go to the console as
// they are, each line ended with CR LF as text mode ends it. A C runtime
// may hand text-mode console output over one byte at a time as characters
// of its own locale, which breaks every UTF-8 character; WriteFile gives the
// console the bytes, which it decodes in its output code page. What the C
// library still buffers (the progress line) goes out first, to keep the
// order. Should the console refuse, the rest goes through the C library.
void write_utf8_text(const char* text, std::size_t length) {
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    const char* end = static_cast<const char*>(std::memchr(text, '\n', length));
    std::size_t line = end != nullptr ? static_cast<std::size_t>(end - text) : length;
    DWORD piece = line > 65536 ? 65536 : static_cast<DWORD>(line);
    if (piece < line) end = nullptr;
    if (!write_console(out, text, piece) || (end != nullptr && !write_console(out, "\r\n", 2))) {
      std::fwrite(text, 1, length, stdout);
      return;
    }
    std::size_t used = piece + (end != nullptr ? 1 : 0);
    text += used;
    length -= used;
  }
}

}  // namespace

bool console_utf8_for_run() {
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return false;
  if (GetACP() != CP_UTF8) return false;
  UINT found = GetConsoleOutputCP();
  if (found == 0 || found == CP_UTF8) return false;
  if (!SetConsoleOutputCP(CP_UTF8)) return false;
  consolecp_saved = found;
  con_set_writer(write_utf8_text);
  std::atexit(restore_code_page);
  SetConsoleCtrlHandler(restore_on_signal, TRUE);
  return true;
}
