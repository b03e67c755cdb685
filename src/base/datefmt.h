// The product's date formatter, with its own conversions and name tables.
#pragma once

#include <ctime>

// Name tables, English by default; the language files may replace entries.
extern const char* abb_month_names[12];
extern const char* full_month_names[12];
extern const char* abb_week_names[7];
extern const char* full_week_names[7];

// Formats tm by pattern into a static 1280-byte buffer and returns it; each
// call overwrites the buffer. Output that would not fit stops at 1279
// characters (always terminated).
//   %a %A weekday (abbreviated, full)   %h %O month (abbreviated, full)
//   %d day  %m month  %y four-digit year  %Y two-digit year  %D %m/%d/%Y
//   %H %M %S  %T and %r %H:%M:%S  %j day of year from 000  %w weekday digit
//   %n newline  %t tab  %x any other x: x itself; a final lone % gives nothing
char* mystrftime(const struct tm* tm, const char* pattern);
