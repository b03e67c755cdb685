// Host lookups through the product's hosts file before the system resolver.
#pragma once

#include <winsock2.h>

#include "net/hostfile.h"

// The entry of a host name: from the hosts file (owned by this module, valid
// until a hit with another main name) or from the system resolver. Null when
// not found.
HOSTENT* mygethostbyname(const char* name);
// The entry of an IPv4 address (len 4 bytes in network order, type AF_INET).
HOSTENT* mygethostbyaddr(const char* addr, int len, int type);
