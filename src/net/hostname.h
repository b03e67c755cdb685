// Host names: lookups through the product's hosts file before the system
// resolver, and the local host name.
#pragma once

#include <winsock2.h>

#include "net/hostfile.h"

// STRIP_DOMAIN, read by readstripdomain.
extern int strip_domain;

// The entry of a host name: from the hosts file (owned by this module, valid
// until a hit with another main name) or from the system resolver. Null when
// not found.
HOSTENT* mygethostbyname(const char* name);
// The entry of an IPv4 address (len 4 bytes in network order, type AF_INET).
HOSTENT* mygethostbyaddr(const char* addr, int len, int type);

// Puts the local host name into buf (shorter than size): the system's name,
// completed to a fully qualified name by a forward and a reverse lookup, in
// lower case, cut at its first dot when STRIP_DOMAIN asks for it, replaced by
// QMX_HOSTNAME when that has the same address. -1 on success, 0 on failure.
int mygethostname(char* buf, int size);

// The walk over a found name: lower case (A to Z only), and with
// strip_domain set, the name ends at its first dot (with a warning). At most
// size - 1 characters are looked at.
void hostname_fold(char* buf, int size);

// Sets strip_domain from STRIP_DOMAIN when that has a value. Always -1.
int readstripdomain();
