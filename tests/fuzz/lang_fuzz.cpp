// The language files: the input, cut at zero bytes, gives alias.lang,
// alias.codeset, nis.ISO8859-1, codeset.nis and timeinfo.FR of an
// installation's lang directory, which setup_lang then reads for the
// language FR. The language and character set it selects are put back
// afterwards, and so are the translation tables.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/xmalloc.h"
#include "config/installdir.h"
#include "lang/lang.h"
#include "lang/xlat.h"
#include "support/scratch.h"

namespace {

// lex_open joins directories and names with backslashes, which on Linux are
// characters of a name: every file lies beside the installation directory.
const std::string& install_dir() {
  static const std::string dir = scratch_path("lang_fuzz");
  return dir;
}

constexpr const char* kFiles[] = {"alias.lang", "alias.codeset", "nis.ISO8859-1", "codeset.nis",
                                  "timeinfo.FR"};

std::string file_path(const char* name) { return install_dir() + "\\lang\\" + name; }

// The state the language files change, as it was before the first input.
struct lang_state {
  std::array<unsigned char, XLAT_SIZE> table;
  std::array<int, XLAT_SIZE> flags;
  mnemonic_entry mnemonics[MNEMONIC_MAX + 1];
  const char* lang;
  const char* charset;
};

lang_state save() {
  lang_state s;
  s.table = xlat_table;
  s.flags = xlat_flags;
  std::memcpy(s.mnemonics, mnemonic_table, sizeof mnemonic_table);
  s.lang = user_lang;
  s.charset = user_charset;
  return s;
}

// Releases a copy that setup_lang put in place of a saved text.
void put_back(const char*& now, const char* saved) {
  if (now != saved) xmfree(const_cast<char*>(now));
  now = saved;
}

void restore(const lang_state& s) {
  put_back(user_lang, s.lang);
  put_back(user_charset, s.charset);
  xlat_table = s.table;
  xlat_flags = s.flags;
  std::memcpy(mnemonic_table, s.mnemonics, sizeof mnemonic_table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const lang_state initial = [] {
    toluma_dir = const_cast<char*>(install_dir().c_str());
    setenv("TOLUMA_DIR", install_dir().c_str(), 1);
    return save();
  }();

  const uint8_t* part = data;
  const uint8_t* end = data + size;
  for (const char* name : kFiles) {
    std::string text = next_part(part, end);
    write_scratch(file_path(name), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  setup_lang("FR");
  restore(initial);
  for (const char* name : kFiles) std::remove(file_path(name).c_str());
  return 0;
}
