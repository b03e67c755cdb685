// The application environment.
#include "config/appenv.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/env.h"
#include "config/installdir.h"
#include "config/lexer.h"
#include "config/profile.h"
#include "trace/tracelog.h"

char* app_home = nullptr;
char* app_name = nullptr;
char* app_argv0 = nullptr;
char* app_dir = nullptr;
char* app_path = nullptr;
char* app_image = nullptr;
char* login_name = nullptr;
const char* app_lang = "EN";

namespace {

constexpr std::size_t kPathSize = 260;
constexpr std::size_t kProfileDirMax = 250;
// The language default's first word: a language code of at most 63
// characters, with its character set name.
constexpr std::size_t kWordSize = 64;
constexpr std::size_t kResultSize = 64;

char default_word[kWordSize];
char user_lang_text[kResultSize];

// Stores a failure location and gives setup_appenv's failure result.
int fail(int location) {
  log_errloc = location;
  return 0;
}

// Reads the first word of the language default into default_word and takes
// user_lang (and user_charset, after a ".") from it. A word too long for the
// buffer is refused whole: the defaults hold.
void read_lang_default() {
  std::FILE* f = lex_open("lang.default", "lang\\", nullptr, "r", toluma_dir);
  if (f == nullptr) return;
  char word[kWordSize];
  int length = lex_first_word(f, word, sizeof word);
  std::fclose(f);
  if (length <= 0) return;
  std::memcpy(default_word, word, static_cast<std::size_t>(length) + 1);
  user_lang = default_word;
  if (char* dot = std::strchr(default_word, '.')) {
    *dot = '\0';
    if (dot[1] != '\0') user_charset = dot + 1;
  }
}

// Copies the value of an environment variable, else fallback, into *global.
// False when the copy cannot be allocated.
bool set_owned(char** global, const char* value, const char* fallback) {
  char* copy = xstrdup(value != nullptr ? value : fallback);
  if (copy == nullptr) return false;
  *global = copy;
  return true;
}

// Formats a text into a new xmalloc block of the size it needs; null when the
// block cannot be allocated.
__attribute__((format(printf, 1, 2))) char* compose(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  int n = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  if (n < 0) return nullptr;
  auto* text = static_cast<char*>(xmalloc(static_cast<std::size_t>(n) + 1));
  if (text == nullptr) return nullptr;
  va_start(args, pattern);
  std::vsnprintf(text, static_cast<std::size_t>(n) + 1, pattern, args);
  va_end(args);
  return text;
}

// The value of the variable <prefix><word>, read into name (a 260-byte
// buffer); the caller has checked that the prefix leaves room for the word.
char* prefixed_env(char (&name)[kPathSize], const char* prefix, const char* word) {
  std::snprintf(name, sizeof name, "%s%s", prefix, word);
  return mygetenv(name);
}

}  // namespace

char* get_login_name() {
  if (login_name != nullptr) return login_name;
  const char* logname = mygetenv("LOGNAME");
  char* copy = logname != nullptr ? xstrdup(logname) : nullptr;
  static char unknown[] = "xxxxxxx";
  login_name = copy != nullptr ? copy : unknown;
  return login_name;
}

char* get_user_lang() {
  get_login_name();
  find_install_dir();
  read_lang_default();

  const char* install = toluma_dir != nullptr ? toluma_dir : "";
  char profile[PATH_BYTES_MAX];
  const char* fsudir = mygetenv("FSUDIR");
  std::size_t dir_len = fsudir != nullptr ? text_units(fsudir) : text_units(install) + 7;
  if (dir_len > kProfileDirMax) return nullptr;
  if (fsudir != nullptr)
    std::snprintf(profile, sizeof profile, "%s\\usrperm", fsudir);
  else
    std::snprintf(profile, sizeof profile, "%s\\toluma\\usrperm", install);

  if (!read_user_profile(profile, login_name)) return nullptr;

  std::size_t lang_len = std::strlen(user_lang);
  std::size_t charset_len = std::strlen(user_charset);
  if (lang_len >= kResultSize - 1) return nullptr;
  if (charset_len == 0) {
    std::memcpy(user_lang_text, user_lang, lang_len + 1);
    return user_lang_text;
  }
  if (lang_len >= kResultSize - 3 || charset_len >= kResultSize - 2 ||
      lang_len + 1 + charset_len >= kResultSize)
    return nullptr;
  std::snprintf(user_lang_text, sizeof user_lang_text, "%s.%s", user_lang, user_charset);
  return user_lang_text;
}

int setup_appenv(const char* prefix, const char* appname, const char* progname) {
  if (mygetenv("MCHK") != nullptr) mymalloc_check(1);

  const char* user_text = get_user_lang();
  if (user_text == nullptr) return fail(130);

  const char* chosen = mygetenv("TOL_LANG");
  if (chosen == nullptr) chosen = mygetenv("LANG");
  if (chosen == nullptr) chosen = user_text;
  app_lang = "EN";
  for (const char* known : {"FR", "DE"})
    if (std::strcmp(chosen, known) == 0) app_lang = known;

  const char* home = mygetenv("NLHOME");
  if (home == nullptr) home = mygetenv("HOME");
  if (!set_owned(&app_home, home, "/")) return fail(151);

  const std::size_t prefix_len = std::strlen(prefix);
  char name[kPathSize];

  if (prefix_len >= 253) return fail(159);
  if (!set_owned(&app_name, prefixed_env(name, prefix, "APPLIC"), appname)) return fail(162);

  if (prefix_len >= 254) return fail(170);
  const char* slash = progname[0] != '\0' ? std::strrchr(progname + 1, '\\') : nullptr;
  if (!set_owned(&app_argv0, prefixed_env(name, prefix, "ARGV0"),
                 slash != nullptr ? slash + 1 : progname))
    return fail(178);

  const char* install = toluma_dir != nullptr ? toluma_dir : "";
  char text[PATH_BYTES_MAX];

  if (prefix_len >= 256) return fail(186);
  const char* dir = prefixed_env(name, prefix, "DIR");
  if (dir == nullptr) {
    if (text_units(install) + text_units(app_name) >= 256) return fail(193);
    std::snprintf(text, sizeof text, "%s%c%s", install, '\\', app_name);
    dir = text;
  }
  if (!set_owned(&app_dir, dir, nullptr)) return fail(195);

  // GUIDIR is an entry of its own before the installation's gui directory.
  const char* guidir = mygetenv("GUIDIR");
  char gui_prefix[PATH_BYTES_MAX] = "";
  if (guidir != nullptr) {
    if (text_units(guidir) >= 259) return fail(203);
    std::snprintf(gui_prefix, sizeof gui_prefix, "%s;", guidir);
  }

  // Both search paths are composed in blocks of the size they need; only a
  // directory of the application search path must fit a path, since the
  // preference files are looked for in each.
  if (prefix_len >= 255) return fail(211);
  if (const char* path = prefixed_env(name, prefix, "PATH")) {
    if (!set_owned(&app_path, path, nullptr)) return fail(231);
  } else {
    char* composed = compose("%s\\%sctx;%s;%s%s\\gui", app_dir, app_name, app_dir, gui_prefix, install);
    if (composed == nullptr) return fail(231);
    if (!lex_dirlist_fits(composed)) {
      xmfree(composed);
      return fail(228);
    }
    app_path = composed;
  }

  char image_prefix[PATH_BYTES_MAX] = "";
  if (guidir != nullptr) {
    if (text_units(guidir) >= 251) return fail(242);
    std::snprintf(image_prefix, sizeof image_prefix, "%s/images:", guidir);
  }
  if (prefix_len >= 254) return fail(248);
  if (const char* image = prefixed_env(name, prefix, "IMAGE")) {
    if (!set_owned(&app_image, image, nullptr)) return 0;
  } else {
    char* composed = compose("%s/%c%s/images:%s/%sctx/images:%s/images:%s%s/gui/images:.", app_home,
                             '.', app_name, app_dir, app_name, app_dir, image_prefix, install);
    if (composed == nullptr) return 0;
    app_image = composed;
  }
  return -1;
}
