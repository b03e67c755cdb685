// The local host name from the system, after Windows Sockets start-up.
#include "net/hostname.h"

#include <winsock2.h>

#include <cctype>
#include <cstring>

namespace {

// Starts Windows Sockets once per process; it stays up until the process ends.
bool sockets_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
  }();
  return started;
}

}  // namespace

int mygethostname(char* name, int size) {
  if (name == nullptr || size <= 0) return 0;
  name[0] = '\0';
  if (!sockets_started()) return 0;
  if (gethostname(name, size) != 0) {
    name[0] = '\0';
    return 0;
  }
  // A name that filled the buffer whole has no terminating zero.
  if (std::memchr(name, '\0', static_cast<std::size_t>(size)) == nullptr) {
    name[0] = '\0';
    return 0;
  }
  for (char* p = name; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return -1;
}
