// The product's hosts file, looked up by name and by address: the input, cut
// at its first zero byte, gives the text sought and the hosts file.
// QMX_ONLYHOSTFILE is set, as a customer would, so that a miss ends the
// lookup. A line found must hold the text sought, in bounded fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/lexer.h"
#include "net/hostfile.h"
#include "support/memsink.h"
#include "support/scratch.h"
#include "trace/tracelog.h"

namespace {

bool terminated(const char* text, std::size_t size) { return std::memchr(text, 0, size) != nullptr; }

// The line found is bounded and holds what was sought.
void check_found(const char* name, const char* address) {
  const host_line& h = host_found;
  if (h.name_count < 1 || h.name_count > kHostNameSlots) std::abort();
  if (!terminated(h.addr_text, sizeof h.addr_text)) std::abort();
  bool has_name = false;
  for (int i = 0; i < h.name_count; ++i) {
    if (!terminated(h.names[i], sizeof h.names[i])) std::abort();
    if (name != nullptr && std::strcmp(h.names[i], name) == 0) has_name = true;
  }
  if (name != nullptr && !has_name) std::abort();
  if (address != nullptr && std::strcmp(h.addr_text, address) != 0) std::abort();
}

void look_up(const char* name, const char* address) {
  char* cur = lex_cur;
  char* end = lex_end;
  int result = readhostfile(name, address);
  if (result == -1)
    check_found(name, address);
  else if (result != 0)
    std::abort();  // the file is there: it must be read
  if (lex_cur != cur || lex_end != end) std::abort();  // the caller's scan goes on
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratch_path("hostfile_fuzz");
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  std::string sought = next_part(at, end);
  write_scratch(path, at, static_cast<std::size_t>(end - at));

  setenv("QMX_HOSTFILE", path.c_str(), 1);
  setenv("QMX_ONLYHOSTFILE", "1", 1);
  readhostprefs();
  if (host_resolver_ok) std::abort();
  log_level = 80;
  trace_lines_clear();

  look_up(sought.c_str(), nullptr);
  look_up(nullptr, sought.c_str());
  return 0;
}
