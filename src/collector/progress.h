// The progress line shown on a console while a directory is packed: the
// directory, the members and the bytes so far, redrawn at most a few times a
// second and erased before the run prints anything else.
#pragma once

#include <cstddef>
#include <cstdint>

// At most four updates a second.
constexpr std::uint64_t PROGRESS_INTERVAL_MS = 250;

// Composes the line for source into line (size bytes):
// "    log: 12 members, 34567 bytes". Its length, or -1 when it would not fit.
int progress_text(char* line, std::size_t size, const char* source, std::uint64_t members,
                  std::uint64_t bytes);

// When the lines of one packing are due.
struct progress_clock {
  bool started = false;
  std::uint64_t last_ms = 0;  // when the packing began or the last line was shown
};

// Whether a line is due at now_ms (a millisecond tick count). The first call
// only starts the clock; then a line is due each time PROGRESS_INTERVAL_MS
// have passed since the previous one, so that a packing done within the
// interval shows nothing.
bool progress_due(progress_clock* clock, std::uint64_t now_ms);

// The tick count in milliseconds that the console line is timed with: the
// system's 64-bit count unless a test replaces it.
extern std::uint64_t (*progress_ticks)();

// Shows the progress of every later tar_dir when standard output is a
// console (not a pipe, a file or a null device); elsewhere the output stays
// exactly as it is. True when the display was turned on.
bool progress_on_console();
