// The environment wrappers.
#include "config/env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/xmalloc.h"

// Passes environment reads and writes to the C runtime; myputenv_value builds its assignment in a
// block it never releases after handing it to myputenv.
char* mygetenv(const char* name) { return std::getenv(name); }

int myputenv(char* assignment) {
  if (assignment == nullptr) return 1;
  return putenv(assignment);
}

bool myputenv_value(const char* name, const char* value) {
  // Counts the equals sign and closing zero: A and bc need 5.
  const std::size_t size = std::strlen(name) + 1 + std::strlen(value) + 1;
  auto* assignment = static_cast<char*>(xmalloc(size));
  if (assignment == nullptr) return false;
  std::snprintf(assignment, size, "%s=%s", name, value);
  myputenv(assignment);
  return true;
}
