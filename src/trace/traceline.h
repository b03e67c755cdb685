// Reading trace lines back: the fields of one line as log_print writes it,
// for the support side that reads a customer's trace files.
#pragma once

#include <cstddef>

// The kinds of line a trace file holds.
enum class trace_kind {
  line,     // a trace line with its prefix
  banner,   // "********* <time> START OF APPLICATION ..."
  reset,    // ">>>>>>>>> LOG VARS RESET USING PREF, ..."
  blank,    // the empty line before each banner
  unparsed, // anything else
};

// One line, split into its fields. The texts point into the caller's line
// and are not terminated: each is a start and a length.
struct trace_field {
  const char* text = nullptr;
  std::size_t size = 0;
};

struct trace_fields {
  trace_kind kind = trace_kind::unparsed;
  trace_field stamp;    // "2005/01/17 22:38:42" (lines and banners)
  char letter = 0;      // level letter: E, I, X, V, D or ?
  int module = 0;
  int site = 0;
  trace_field tag;      // process tag "tolinfo5 (1234)", empty in private mode
  trace_field fn;       // tracing function
  int errloc = 0;       // the "[L%d]" failure location, 0 when none
  trace_field message;  // message with its ending
  trace_field program;  // banner only: the application label
};

// The days of a month (1 to 12) of a year of the proleptic Gregorian
// calendar; 0 for a month outside 1 to 12.
int trace_days_in_month(long long year, int month);

// True for a date and time that exists: a month from 1 to 12, a day of that
// month, hours 0 to 23, minutes and seconds 0 to 59 (local time has no leap
// second).
bool trace_real_time(long long year, int month, int day, int hour, int minute, int second);

// Splits one line (without its line end; a trailing CR is ignored) into its
// fields. The kind says what was recognised; a line that does not have the
// layout that log_print writes, or whose time stamp is no real date and time
// (month 13, 30 February, hour 25), is trace_kind::unparsed.
trace_fields trace_parse_line(const char* line, std::size_t size);
