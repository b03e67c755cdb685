// The network set-up every program runs at start-up: Windows Sockets, the
// packet trace file and the port ranges of the product's sockets.
#pragma once

#include <winsock2.h>

// A range of ports the product's sockets take their ports from.
struct port_range {
  int next;   // the port before the first one tried (after the last, reserved)
  int min;
  int max;
  int tries;  // how many ports a socket tries at most
};

extern port_range qmx_listen_ports;
extern port_range qmx_normal_ports;
extern port_range qmx_resv_ports;

// Packet trace: -1 when on, else 0; while on, the path of its file, to which
// writers append.
extern int qmx_pktdebug;
extern char qmx_pktpath[260];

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

// Sets the three port ranges from their defaults and the QMX_*_PORT
// settings, which can only narrow them; tries is capped by QMX_NB_BIND_TRY.
void init_rangeport();
