// The program's console output: every line meant for the user goes to
// standard output through con_printf, which also keeps the text, so that a
// record of the run can hold what the user saw, exactly as printed.
#pragma once

#include <cstdarg>
#include <cstddef>

// printf to standard output; the formatted text is also kept. Returns the
// number of bytes written, or -1 when the text could not be formatted (then
// nothing is printed or kept). When memory for keeping it runs out, the text
// is still printed and con_transcript_whole turns false.
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments in a va_list, which it consumes.
int con_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Where con_printf's text goes once formatted and kept: standard output
// through the C library unless a writer is set. A writer receives the text
// exactly as formatted; a null writer puts standard output back.
using con_writer = void (*)(const char* text, std::size_t length);
void con_set_writer(con_writer writer);

// Everything printed through con_printf so far (not terminated), and its
// length in *length. The text belongs to the module and moves when more is
// printed.
const char* con_transcript(std::size_t* length);

// False once some printed text could not be kept.
bool con_transcript_whole();
