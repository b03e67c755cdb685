// The environment wrappers.
#include "config/env.h"

#include <cstdlib>

char* mygetenv(const char* name) { return std::getenv(name); }

int myputenv(char* assignment) {
  if (assignment == nullptr) return 1;
  return putenv(assignment);
}
