// The port ranges the product's sockets take their ports from, set at
// start-up from their defaults and the settings.
#pragma once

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

// Sets the three port ranges from their defaults and the QMX_*_PORT
// settings, which can only narrow them; a range whose maximum is below its
// minimum keeps its defaults (a warning at level 20). tries is the number of
// ports in the range, capped by QMX_NB_BIND_TRY.
void init_rangeport();
