// The answer to the run's one question, read a line at a time.
#pragma once

#include <cstdio>

// What one line of input answers.
enum class answer_line { yes, no, empty, end };

// The input the answers are read from. after_cr remembers a CR that ended
// the last line: the LF of a CR LF is skipped when the next line is read,
// never waited for, so that an answer ended by a CR alone is taken at once.
struct answer_input {
  std::FILE* in;
  bool after_cr = false;
};

// Reads one line: yes when its first character is y or Y, empty when it has
// none, no for any other first character; the rest of the line is read and
// ignored, and nothing after its end. end when the input ends, or cannot be
// read, before a line begins. A line ends at LF, at CR LF or at a CR alone,
// so that what follows a lone CR is a line of its own: "\ry\n" is an empty
// line, then yes.
answer_line read_answer_line(answer_input* input);
