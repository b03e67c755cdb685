// The console progress line, fed by the packer's progress hook.
#include "collector/progress.h"

#include <windows.h>

#include <cstdio>

#include "tar/toltar.h"

static std::uint64_t system_ticks() { return GetTickCount64(); }
std::uint64_t (*progress_ticks)() = system_ticks;

namespace {

// Wide enough for any line of progress_text, and narrower than a console of
// 80 columns, so that the line never wraps and a carriage return reaches its
// start.
constexpr std::size_t LINE_SIZE = 80;

struct display {
  progress_clock clock;
  int width = 0;  // columns of the line on the screen; 0: nothing shown
};
display progress_display;

void erase_line() {
  if (progress_display.width > 0) {
    std::printf("\r%*s\r", progress_display.width, "");
    std::fflush(stdout);
  }
  progress_display = display{};
}

void show_progress(const char* source, std::uint64_t members, std::uint64_t bytes, bool done) {
  if (done) {
    erase_line();
    return;
  }
  if (!progress_due(&progress_display.clock, progress_ticks())) return;
  char line[LINE_SIZE];
  int n = progress_text(line, sizeof line, source, members, bytes);
  if (n < 0) return;
  // Blanks cover what a longer earlier line left.
  int pad = progress_display.width > n ? progress_display.width - n : 0;
  std::printf("\r%s%*s", line, pad, "");
  std::fflush(stdout);
  if (n > progress_display.width) progress_display.width = n;
}

}  // namespace

int progress_text(char* line, std::size_t size, const char* source, std::uint64_t members,
                  std::uint64_t bytes) {
  int n = std::snprintf(line, size, "    %s: %llu members, %llu bytes", source,
                        static_cast<unsigned long long>(members),
                        static_cast<unsigned long long>(bytes));
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    if (size > 0) line[0] = '\0';
    return -1;
  }
  return n;
}

bool progress_due(progress_clock* clock, std::uint64_t now_ms) {
  if (!clock->started) {
    clock->started = true;
    clock->last_ms = now_ms;
    return false;
  }
  if (now_ms - clock->last_ms < PROGRESS_INTERVAL_MS) return false;
  clock->last_ms = now_ms;
  return true;
}

bool progress_on_console() {
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return false;
  tar_dir_progress = show_progress;
  return true;
}
