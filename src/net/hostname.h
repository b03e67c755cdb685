// The local host name.
#pragma once

// STRIP_DOMAIN, read by readstripdomain.
extern int strip_domain;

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
