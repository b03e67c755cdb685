// Why the start-up stopped, in words an administrator can act on.
#pragma once

// The text for a failure location of the start-up or one of its steps: what
// stopped it and which setting or file to look at. Null for a location the
// table does not know.
const char* stop_reason(int location);

// Prints the reason line that follows "Bad end: Impossible to get TOLUMA_DIR":
// the text for the location and the location in parentheses; for a location
// without a text, a line that still gives the number.
void print_stop_reason(int location);
