// The date formatter with an outside pattern: the input gives the time
// fields (any values), whether the name tables hold long names as a
// language file may give them, and the pattern.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/datefmt.h"

namespace {

constexpr std::size_t kResultSize = 1280;

// Points every entry of a name table at one text; returns the old entries.
template <std::size_t N>
void swap_names(const char* (&names)[N], const char* (&saved)[N], const char* text) {
  for (std::size_t i = 0; i < N; ++i) {
    saved[i] = names[i];
    names[i] = text;
  }
}

template <std::size_t N>
void restore_names(const char* (&names)[N], const char* (&saved)[N]) {
  for (std::size_t i = 0; i < N; ++i) names[i] = saved[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct tm tm{};
  int fields[9] = {};
  std::size_t take = size < sizeof fields ? size : sizeof fields;
  std::memcpy(fields, data, take);
  tm.tm_sec = fields[0];
  tm.tm_min = fields[1];
  tm.tm_hour = fields[2];
  tm.tm_mday = fields[3];
  tm.tm_mon = fields[4];
  tm.tm_year = fields[5];
  tm.tm_wday = fields[6];
  tm.tm_yday = fields[7];
  bool long_names = (fields[8] & 1) != 0;
  std::string pattern(reinterpret_cast<const char*>(data) + take, size - take);

  const char* months[12];
  const char* full_months[12];
  const char* days[7];
  const char* full_days[7];
  if (long_names) {
    swap_names(abb_month_names, months, pattern.c_str());
    swap_names(full_month_names, full_months, pattern.c_str());
    swap_names(abb_week_names, days, pattern.c_str());
    swap_names(full_week_names, full_days, pattern.c_str());
  }
  const char* text = mystrftime(&tm, pattern.c_str());
  if (std::memchr(text, 0, kResultSize) == nullptr) std::abort();
  if (long_names) {
    restore_names(abb_month_names, months);
    restore_names(full_month_names, full_months);
    restore_names(abb_week_names, days);
    restore_names(full_week_names, full_days);
  }
  return 0;
}
