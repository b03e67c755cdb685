// Bounded line reading.
#include "lang/textline.h"

// Consumes characters up to LF or end of file, storing at most size - 1, so size must be at least
// 1.
text_line read_text_line(std::FILE* f, char* buf, std::size_t size) {
  std::size_t len = 0;
  bool fits = true;
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
    if (len + 1 < size)
      buf[len++] = static_cast<char>(c);
    else
      fits = false;
  }
  buf[len] = '\0';
  if (c == EOF && len == 0 && fits) return text_line::end;
  return fits ? text_line::read : text_line::too_long;
}
