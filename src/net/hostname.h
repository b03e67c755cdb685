// The local host name.
#pragma once

#include "base/textunits.h"

// Bytes of a buffer for a host name shorter than units characters.
constexpr int host_name_bytes(int units) { return static_cast<int>(units_bytes_max(units)); }

// STRIP_DOMAIN, read by readstripdomain.
extern int strip_domain;

// Puts the local host name into buf, shorter than size characters (as the
// system counts them, whatever their bytes); buf holds host_name_bytes(size)
// bytes. The name is the system's, completed to a fully qualified name by a
// forward and a reverse lookup, in lower case, cut at its first dot when
// STRIP_DOMAIN asks for it, replaced by QMX_HOSTNAME when that has the same
// address. -1 on success, 0 on failure (a name or QMX_HOSTNAME too long
// included).
int mygethostname(char* buf, int size);

// The walk over a found name: lower case (A to Z only), and with
// strip_domain set, the name ends at its first dot (with a warning). At most
// bytes - 1 bytes are looked at.
void hostname_fold(char* buf, int bytes);

// Sets strip_domain from STRIP_DOMAIN when that has a value. Always -1.
int readstripdomain();
