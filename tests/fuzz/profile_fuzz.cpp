// The user profile usrperm: the input, cut at its first zero byte, gives the
// login name and the profile. The user's LANG and CHARSET afterwards are the
// defaults or values of at most 30 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/profile.h"
#include "lang/lang.h"
#include "support/scratch.h"

namespace {

const char kDefaultLang[] = "EN";
const char kDefaultCharset[] = "";

void check_value(const char* value, const char* fallback) {
  if (value != fallback && std::strlen(value) > 30) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratch_path("profile_fuzz");
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  std::string login = next_part(at, end);
  write_scratch(path, at, static_cast<std::size_t>(end - at));

  user_lang = kDefaultLang;
  user_charset = kDefaultCharset;
  read_user_profile(path.c_str(), login.c_str());
  check_value(user_lang, kDefaultLang);
  check_value(user_charset, kDefaultCharset);
  return 0;
}
