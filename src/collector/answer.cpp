// The answer to the run's one question.
#include "collector/answer.h"

answer_line read_answer_line(answer_input* input) {
  int first = std::getc(input->in);
  if (input->after_cr && first == '\n') first = std::getc(input->in);
  input->after_cr = false;
  if (first == EOF) return answer_line::end;
  int c = first;
  while (c != EOF && c != '\n' && c != '\r') c = std::getc(input->in);
  input->after_cr = c == '\r';
  if (first == 'y' || first == 'Y') return answer_line::yes;
  if (first == '\n' || first == '\r') return answer_line::empty;
  return answer_line::no;
}
