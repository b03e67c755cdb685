// The node variables: the settings of the product's network layer, reset by
// the start-up and set from the daemon configuration and the environment.
#pragma once

// Network time-out in seconds; 0 means none. Setting QMX_TIMEOUT.
extern int qmx_timeout;
// Largest piece handed to one TCP write. Setting QMX_MAXTCPWRITE.
extern int qmx_maxtcpwrite;
