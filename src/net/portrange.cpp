// Port ranges.
#include "net/portrange.h"

#include "base/numconv.h"
#include "config/prefs.h"
#include "trace/tracelog.h"

port_range qmx_listen_ports;
port_range qmx_normal_ports;
port_range qmx_resv_ports;

namespace {

// One port range: its record, its name in the warnings, default bounds,
// settings and trace sites.
struct range_rule {
  port_range* range;
  const char* name;
  int default_min;
  int default_max;
  const char* min_setting;
  const char* max_setting;
  int min_site;
  int max_site;
  int order_site;   // the warning for a maximum below the minimum
  bool next_above;  // next starts above max (reserved ports count down)
};

const range_rule kRanges[] = {
    {&qmx_resv_ports, "reserved", 512, 1023, "QMX_RESV_MIN_PORT", "QMX_RESV_MAX_PORT", 10, 20, 70, true},
    {&qmx_normal_ports, "normal", 1024, 32000, "QMX_NORMAL_MIN_PORT", "QMX_NORMAL_MAX_PORT", 30, 40, 80, false},
    {&qmx_listen_ports, "listening", 1024, 32000, "QMX_LISTEN_MIN_PORT", "QMX_LISTEN_MAX_PORT", 50, 60, 90, false},
};

}  // namespace

void init_rangeport() {
  const char* bind_try = get_pref("QMX_NB_BIND_TRY");
  int most_tries = bind_try != nullptr ? myatoi(bind_try) : 1024;
  for (const range_rule& r : kRanges) {
    port_range& range = *r.range;
    range.min = r.default_min;
    range.max = r.default_max;
    if (const char* v = get_pref(r.min_setting)) {
      int p = myatoi(v);
      if (p >= r.default_min)
        range.min = p;
      else
        TRACE(30, "init_rangeport", 2020, r.min_site, "Warning : %s minimum port %d TOO SMALL", r.name, p);
    }
    if (const char* v = get_pref(r.max_setting)) {
      int p = myatoi(v);
      if (p <= r.default_max)
        range.max = p;
      else
        TRACE(30, "init_rangeport", 2020, r.max_site, "Warning : %s maximum port %d TOO HIGH", r.name, p);
    }
    // A maximum below the minimum leaves no port: the settings are ignored.
    if (range.max < range.min) {
      TRACE(20, "init_rangeport", 2020, r.order_site,
            "Warning : %s port range %d to %d ignored, maximum below minimum", r.name, range.min,
            range.max);
      range.min = r.default_min;
      range.max = r.default_max;
    }
    range.next = r.next_above ? range.max + 1 : range.min - 1;
    // The span in 64 bits, whatever the bounds.
    const long long span = static_cast<long long>(range.max) - range.min + 1;
    range.tries = span > most_tries ? most_tries : static_cast<int>(span);
  }
}
