// The host-name part of the final archive's file name.
#include "collector/archivename.h"

#include <cstring>

void archive_host_part(char* host) {
  for (char* c = host; *c != '\0'; ++c) {
    if (*c == '.') {
      *c = '\0';
      return;
    }
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F || std::strchr("\\/:*?\"<>|", *c) != nullptr) *c = '_';
  }
}
