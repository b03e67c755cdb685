// The preference file reader: the input is the program's preference file,
// read with every trace line composed. Afterwards every stored preference
// is found again, and the table is released for the next input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/xmalloc.h"
#include "config/appenv.h"
#include "config/prefs.h"
#include "config/qmxlist.h"
#include "support/memsink.h"
#include "support/scratch.h"
#include "trace/tracelog.h"

namespace {

// The directory of the preference file. lex_open joins the directory and the
// file name with a backslash, which on Linux is a character of the name: the
// file "<dir>\tolinfo5.prf" lies beside the directory.
std::string& pref_dir() {
  static std::string dir = scratch_path("prefs_fuzz");
  return dir;
}

// Visits every preference of the table, bucket chains holding them all.
template <typename Visit>
void each_pref(htab* t, Visit visit) {
  for (int i = 0; i < t->nbuckets; ++i)
    for (hslot* s = &t->slots[i]; s != nullptr && s->entry != nullptr; s = s->next)
      visit(static_cast<pref*>(s->entry));
}

// Releases the table, its extension blocks and its preferences.
void release_table() {
  each_pref(pref_table, [](pref* p) {
    xmfree(p->name);
    xmfree(p->value);
    xmfree(p);
  });
  for (hslot* block = pref_table->ext; block != nullptr;) {
    hslot* next = block[0].next;
    myfree(block);
    block = next;
  }
  myfree(pref_table);
  pref_table = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = pref_dir() + "\\tolinfo5.prf";
  write_scratch(path, data, size);
  app_path = pref_dir().data();
  log_level = 80;
  trace_lines_clear();

  if (setup_prefs("tolinfo5") != -1) std::abort();
  std::remove(path.c_str());

  each_pref(pref_table, [](pref* p) {
    if (std::strlen(p->name) >= 512) std::abort();  // the keyword buffer's limit
    if (pref_find(p->name) != p->value) std::abort();
  });
  for (const std::string& line : trace_lines()) {
    if (line.empty() || line.back() != '\n') std::abort();
    if (line.find(kTraceTag) == std::string::npos) std::abort();
  }
  release_table();
  return 0;
}
