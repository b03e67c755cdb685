// The network set-up every program runs at start-up: Windows Sockets and the
// packet trace file.
#pragma once

#include <winsock2.h>

#include "base/textunits.h"

// Packet trace: -1 when on, else 0; while on, the path of its file, to which
// writers append.
extern int qmx_pktdebug;
extern char qmx_pktpath[PATH_BYTES_MAX];

// Non-zero once Windows Sockets is started.
extern int qmx_wsa_started;

// Starts Windows Sockets once per process: version 1.1 first, then the
// highest version the system offers. 0 on success (also when already
// started), else the error code of WSAStartup.
int myWSAStartup(WSADATA* data);

// With QMX_PKT_DEBUG set, creates "<toluma_dir>/log/<name>.pkt" empty and
// turns packet tracing on. 0 when the path would be too long, else -1 (also
// when the file cannot be created: packet tracing is then off).
int init_pktdebug(const char* name);
