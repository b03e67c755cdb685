// Bad input never crashes or hangs the scanner: generated inputs (random
// bytes, unbalanced quotes, escapes and comments cut by the end, very long
// tokens) through both tokenizers, in memory and as a stream, and through the
// preference reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "config/appenv.h"
#include "config/lexer.h"
#include "config/prefs.h"
#include "config/qmxlist.h"
#include "support/winfs.h"

namespace {

constexpr int kInputs = 3000;

std::string generate(std::mt19937& rng, int i) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  switch (i % 4) {
    case 0:  // random bytes, zero bytes included
      for (int n = pick(200); n > 0; n--) s += static_cast<char>(pick(256));
      break;
    case 1: {  // pieces that open strings, escapes, comments and numbers
      static const char* const pieces[] = {"'", "\"", "`", "\\", "\\1", "\\x", "#", "-", "0x",
                                           "08", "12", "_", "{", "}", " ", "\n", "\t", "w",
                                           "\xe9", "\r\n", "\\\\"};
      for (int n = pick(60); n > 0; n--) s += pieces[pick(sizeof pieces / sizeof *pieces)];
      break;
    }
    case 2:  // a pair or two, then a lone backslash at the end
      s = "KEY 'value' " + std::string(pick(3), '\'') + "x\\";
      break;
    default: {  // very long tokens of every kind
      std::string body(1000 + pick(2000), static_cast<char>('a' + pick(26)));
      static const char* const wraps[][2] = {{"", ""}, {"'", "'"}, {"\"", ""}, {"#", ""},
                                             {"0x", ""}, {"-", "\n"}, {"`", "`"}};
      const auto& w = wraps[pick(7)];
      s = "K " + std::string(w[0]) + body + w[1] + (pick(2) ? " 'v'\n" : "");
    }
  }
  return s;
}

using next_fn = int (*)(FILE*);

// Reads tokens until the input has ended; every call must consume input, so
// the number of calls is bounded by the input's length.
void drain(next_fn next, FILE* h, size_t length, bool memory) {
  lex_char = 0;
  size_t calls = 0;
  for (;;) {
    int kind = next(h);
    ASSERT_GE(kind, LEX_END);
    ASSERT_LE(kind, LEX_WORD);
    ASSERT_LT(std::strlen(lex_buf), static_cast<size_t>(LEX_BUF_SIZE));
    if (memory) {
      ASSERT_LE(lex_cur, lex_end + 1);
    }
    bool done = memory ? lex_cur > lex_end : std::feof(h) != 0;
    if (kind == LEX_END && done) return;
    ASSERT_LE(++calls, length + 2) << "the scanner does not advance";
  }
}

TEST(ScannerFuzz, GeneratedInputsAlwaysEnd) {
  std::string dir = winfs::make_temp_dir("scanner-fuzz");
  ASSERT_FALSE(dir.empty());
  std::string file = dir + "\\fuzz.prf";
  std::string path = dir;
  app_path = path.data();
  std::mt19937 rng(20240117);
  for (int i = 0; i < kInputs; i++) {
    std::string input = generate(rng, i);
    SCOPED_TRACE(testing::Message() << "input " << i << " of " << input.size() << " bytes");
    for (next_fn next : {lex_next, lex_next_raw}) {
      std::string copy = input;
      lex_cur = copy.data();
      lex_end = copy.data() + copy.size();
      drain(next, LEX_MEMORY, input.size(), true);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(winfs::write_file(file, input));
    for (next_fn next : {lex_next, lex_next_raw}) {
      FILE* f = std::fopen(file.c_str(), "rb");
      ASSERT_NE(nullptr, f);
      drain(next, f, input.size(), false);
      std::fclose(f);
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(-1, setup_prefs("fuzz"));
  }
  app_path = nullptr;
  winfs::remove_tree(dir);
}

}  // namespace
