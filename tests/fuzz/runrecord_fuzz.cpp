// The run record's bytes as tolinfo/runinfo.json of an archive in memory
// (headers from the product's own encoder), beside a few trace lines, through
// tolinspect's summary and its three views, written to /dev/null. Every input
// reaches the record's reader, whatever the bytes are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect/views/render.h"
#include "inspect/facts/summary.h"
#include "inspect/views/json.h"
#include "tar/tarheader.h"

namespace {

// Appends a ustar member of the given type and data, padded to its blocks.
void add_member(std::string& tar, const char* name, std::uint16_t type, const uint8_t* data, size_t size) {
  tol_stat st{};
  st.mode = static_cast<std::uint16_t>(type | 0666);
  st.size = static_cast<std::int64_t>(size);
  tar_block block;
  if (fill_header(name, &block, &st) != -1) std::abort();
  tar.append(reinterpret_cast<const char*>(block.data()), block.size());
  tar.append(reinterpret_cast<const char*>(data), size);
  tar.append((TAR_BLOCK_SIZE - size % TAR_BLOCK_SIZE) % TAR_BLOCK_SIZE, '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) std::abort();
  std::string tar;
  add_member(tar, "tolinfo/", TOL_S_IFDIR, nullptr, 0);
  add_member(tar, "tolinfo/runinfo.json", TOL_S_IFREG, data, size);
  // Trace lines on either side of the changes of common time zones, which
  // the record's time zone rules give their offsets.
  static const std::string log = [] {
    static const char kLines[] =
        "2026/03/29 01:59:59 E00010030 tolumad5 (1) f: x\r\n2026/03/29 03:00:00 E00010030 tolumad5 (1) f: x\r\n"
        "2026/10/25 02:30:00 E00010030 tolumad5 (1) f: x\r\n2026/04/05 02:59:59 E00010030 tolumad5 (1) f: x\r\n"
        "2026/02/29 12:00:00 E00010030 tolumad5 (1) f: x\r\n2026/12/31 23:59:59 E00010030 tolumad5 (1) f: x\r\n";
    std::string inner;
    add_member(inner, "log/tolumad5.lg1", TOL_S_IFREG, reinterpret_cast<const uint8_t*>(kLines), sizeof kLines - 1);
    inner.append(2 * TAR_BLOCK_SIZE, '\0');
    return inner;
  }();
  add_member(tar, "tolinfo/log.tar", TOL_S_IFREG, reinterpret_cast<const uint8_t*>(log.data()), log.size());
  tar.append(2 * TAR_BLOCK_SIZE, '\0');
  walk_source source;
  source.data = tar.data();
  source.size = tar.size();
  summary_result result = build_model(source, "TOLINFO_fuzz_01-17-05.tar");
  if (result.status != summary_status::ok) std::abort();
  render_text(result.model, sink);
  render_json(result.model, sink);
  render_html(result.model, page_meta{}, sink);
  return 0;
}
