// tolinspect's summary over arbitrary archive bytes: the outer archive, its
// inner archives, the reports, the configuration files and the trace files,
// then every view of the summary (text, JSON, HTML), written to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "inspect/render.h"
#include "inspect/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) std::abort();
  walk_source source;
  source.data = data;
  source.size = size;
  summary_result result = inspect_archive(source, "TOLINFO_fuzz_01-17-05.tar");
  if (result.status == summary_status::ok) {
    render_text(result.report, sink);
    render_json(result.report, sink);
    render_html(result.report, sink);
  }
  return 0;
}
