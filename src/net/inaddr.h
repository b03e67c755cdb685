// Conversion of host texts to IPv4 addresses.
#pragma once

#include <winsock2.h>

// Error code stored by getninaddr when the host cannot be found.
constexpr short INADDR_ERR_UNKNOWN_HOST = 15;

// The dotted address text as an address in network byte order; INADDR_NONE
// for "NOTDEFINED", for a text whose first character is listed in the
// setting ALPHA_HOSTS, and for a text that is no dotted address.
u_long myinet_addr(const char* host);

// The address of a dotted text or a host name (looked up with
// mygethostbyname), in network byte order; 0 when it cannot be found, with
// INADDR_ERR_UNKNOWN_HOST stored in *err when err is given.
u_long getninaddr(const char* host, short* err);
// The same in host byte order.
u_long gethinaddr(const char* host, short* err);
