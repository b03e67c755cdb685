// The daemon configuration: the input, cut at zero bytes, gives tolumad.cfg
// (read as a stream by loadqmxlist), admin.cfg and portnum.cfg (read by
// loadqmxvars from the daemon directory). The list is released afterwards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/plist.h"
#include "config/qmxlist.h"
#include "support/memsink.h"
#include "support/scratch.h"
#include "trace/tracelog.h"

namespace {

// The daemon directory. Its files are named "<dir>\admin.cfg": on Linux the
// backslash is a character of the name, so they lie beside the directory.
const std::string& daemon_dir() {
  static const std::string dir = scratch_path("qmxlist_fuzz");
  return dir;
}

void write_file(const char* name, const std::string& text) {
  write_scratch(daemon_dir() + "\\" + name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  std::string config = next_part(at, end);
  write_file("admin.cfg", next_part(at, end));
  write_file("portnum.cfg", next_part(at, end));
  tolumad_dir = const_cast<char*>(daemon_dir().c_str());
  log_level = 80;
  trace_lines_clear();

  qmx_list = plist_new();
  if (qmx_list == nullptr) std::abort();
  FILE* stream = config.empty() ? nullptr : fmemopen(config.data(), config.size(), "rb");
  if (stream != nullptr) {
    loadqmxlist(stream);
    std::fclose(stream);
  }
  loadqmxvars("TOLINFO5");
  if (std::memchr(qmx_adminserver, 0, sizeof qmx_adminserver) == nullptr) std::abort();
  if (std::memchr(qmx_conffile, 0, sizeof qmx_conffile) == nullptr) std::abort();
  plist_free(qmx_list);
  qmx_list = nullptr;
  qmx_virtualhost = nullptr;
  return 0;
}
