// The network check: its output (chkqmx.txt) and what the run record says
// of its step and its time limit, decided together.
#pragma once

#include <string>

#include "inspect/facts/model.h"

// text: chkqmx.txt, null when the archive has none.
network_facts read_network(const std::string* text, const run_facts& run);
