// The node variables with their defaults.
#include "config/nodevars.h"

int qmx_timeout = 0;
int qmx_maxtcpwrite = 65535;
