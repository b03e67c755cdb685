// The console's output code page during the run.
#pragma once

// Where standard output is a console and the ANSI code page is UTF-8 (the
// application manifest took effect), sets the console's output code page to
// UTF-8, so that names and paths outside the old code pages read right, and
// puts back the code page it found when the process ends: on return from
// main, on exit, and on Ctrl+C or the console's closing. Elsewhere (a file,
// a pipe, an older system) nothing changes. True when the code page was
// changed.
bool console_utf8_for_run();
