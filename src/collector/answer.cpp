// The answer to the run's one question.
#include "collector/answer.h"

answer_line read_answer_line(std::FILE* in) {
  int first = std::getc(in);
  if (first == EOF) return answer_line::end;
  int c = first;
  while (c != EOF && c != '\n' && c != '\r') c = std::getc(in);
  if (c == '\r') {
    // CR LF is one line end; anything else after a CR begins the next line.
    c = std::getc(in);
    if (c != '\n' && c != EOF) std::ungetc(c, in);
  }
  if (first == 'y' || first == 'Y') return answer_line::yes;
  if (first == '\n' || first == '\r') return answer_line::empty;
  return answer_line::no;
}
