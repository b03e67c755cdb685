/*
 * Gives each process its own file names, replaces whole files at them, and cuts an input by
 * advancing the caller's pointer.
 */
#include "support/scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string scratch_path(const char* target) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + target + "." + std::to_string(getpid());
}

void write_scratch(const std::string& path, const uint8_t* data, std::size_t size) {
  // Mode "wb" truncates, so no bytes of a longer earlier input remain.
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

std::string next_part(const uint8_t*& at, const uint8_t* end) {
  const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
  if (stop == nullptr) stop = end;
  std::string part(reinterpret_cast<const char*>(at), static_cast<std::size_t>(stop - at));
  // A final zero adds no empty part: "a\0" and "a" both leave at equal to end.
  at = stop < end ? stop + 1 : end;
  return part;
}
