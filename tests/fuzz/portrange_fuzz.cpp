// Port ranges: the input's parts, separated by zero bytes, are the values of
// QMX_NB_BIND_TRY and the six QMX_*_PORT settings in that order (a missing
// part leaves its setting unset). Every range stays within its defaults with
// its minimum at most its maximum, and tries counts at most its ports.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/portrange.h"
#include "support/memsink.h"
#include "support/scratch.h"
#include "trace/tracelog.h"

namespace {

const char* const kSettings[] = {"QMX_NB_BIND_TRY",     "QMX_RESV_MIN_PORT",   "QMX_RESV_MAX_PORT",
                                 "QMX_NORMAL_MIN_PORT", "QMX_NORMAL_MAX_PORT", "QMX_LISTEN_MIN_PORT",
                                 "QMX_LISTEN_MAX_PORT"};

void check(const port_range& r, int default_min, int default_max, bool next_above) {
  if (r.min < default_min || r.max > default_max || r.max < r.min) std::abort();
  if (r.next != (next_above ? r.max + 1 : r.min - 1)) std::abort();
  if (r.tries > r.max - r.min + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  for (const char* name : kSettings) {
    if (at < end)
      setenv(name, next_part(at, end).c_str(), 1);
    else
      unsetenv(name);
  }
  log_level = 80;
  trace_lines_clear();
  init_rangeport();
  check(qmx_resv_ports, 512, 1023, true);
  check(qmx_normal_ports, 1024, 32000, false);
  check(qmx_listen_ports, 1024, 32000, false);
  return 0;
}
