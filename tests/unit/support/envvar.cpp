#include "support/envvar.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// _putenv cannot make an empty variable: "NAME=" removes it. The Windows
// environment can hold one, and the C library's copy of the environment is
// taken again from it at every _putenv.
void put(const std::string& name, const char* value) {
  if (value == nullptr || *value != '\0') {
    _putenv((name + "=" + (value != nullptr ? value : "")).c_str());
    return;
  }
  SetEnvironmentVariableA(name.c_str(), "");
  _putenv("TOLINFO_TEST_ENV_REFRESH=1");
  _putenv("TOLINFO_TEST_ENV_REFRESH=");
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    put(it->first, it->second ? it->second->c_str() : nullptr);
}

::testing::AssertionResult ScopedEnv::set(const char* name, const char* value) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  put(name, value);
  const char* now = std::getenv(name);
  if (value == nullptr ? now == nullptr : now != nullptr && std::strcmp(now, value) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "could not set " << name;
}
