// The product's date formatter.
#include "base/datefmt.h"

#include <cstddef>
#include <cstring>

const char* abb_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* full_month_names[12] = {"January", "February", "March",     "April",
                                    "May",     "June",     "July",      "August",
                                    "September", "October", "November", "December"};
const char* abb_week_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* full_week_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

namespace {

constexpr std::size_t kResultSize = 1280;

// Appends to the result, dropping what would not fit (the last byte is kept
// for the terminating zero).
struct result_writer {
  char* text;
  std::size_t length = 0;

  void put(char c) {
    if (length < kResultSize - 1) text[length++] = c;
  }
  void put(const char* s) {
    while (s != nullptr && *s != '\0') put(*s++);
  }
  // Two digits of a value, zero-padded, no sign. Wide enough that no time
  // field, nor a field plus one, overflows on the way.
  void two(long long value) {
    if (value < 0) value = -value;
    put(static_cast<char>('0' + value / 10 % 10));
    put(static_cast<char>('0' + value % 10));
  }
  void time_of_day(const struct tm* tm) {
    two(tm->tm_hour);
    put(':');
    two(tm->tm_min);
    put(':');
    two(tm->tm_sec);
  }
};

// A table entry by index, or nothing for an index out of range.
template <std::size_t N>
const char* name_at(const char* (&names)[N], int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : nullptr;
}

}  // namespace

char* mystrftime(const struct tm* tm, const char* pattern) {
  static char result[kResultSize];
  result_writer out{result};
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    char conversion = *++p;
    if (conversion == '\0') break;  // a lone final % gives nothing
    switch (conversion) {
      case 'a': out.put(name_at(abb_week_names, tm->tm_wday)); break;
      case 'A': out.put(name_at(full_week_names, tm->tm_wday)); break;
      case 'h': out.put(name_at(abb_month_names, tm->tm_mon)); break;
      case 'O': out.put(name_at(full_month_names, tm->tm_mon)); break;
      case 'd': out.two(tm->tm_mday); break;
      case 'm': out.two(tm->tm_mon + 1LL); break;
      case 'y':  // four digits: the century from tm_year, then the year in it
        out.put(tm->tm_year < 100 ? "19" : "20");
        out.two(tm->tm_year % 100);
        break;
      case 'Y': out.two(tm->tm_year % 100); break;
      case 'D':
        out.two(tm->tm_mon + 1LL);
        out.put('/');
        out.two(tm->tm_mday);
        out.put('/');
        out.two(tm->tm_year % 100);
        break;
      case 'H': out.two(tm->tm_hour); break;
      case 'M': out.two(tm->tm_min); break;
      case 'S': out.two(tm->tm_sec); break;
      case 'T':
      case 'r': out.time_of_day(tm); break;
      case 'j':
        out.put(static_cast<char>('0' + tm->tm_yday / 100 % 10));
        out.two(tm->tm_yday % 100);
        break;
      case 'w': out.put(static_cast<char>('0' + tm->tm_wday % 10)); break;
      case 'n': out.put('\n'); break;
      case 't': out.put('\t'); break;
      default: out.put(conversion); break;
    }
  }
  result[out.length] = '\0';
  return result;
}
