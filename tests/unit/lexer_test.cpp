// The scanner: both tokenizers side by side on the same inputs, in memory
// and as a stream; file access along directory lists; the helpers.
#include "config/lexer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/chartab.h"
#include "support/winfs.h"

namespace {

using next_fn = int (*)(FILE*);

// Every token up to and including LEX_END as "K:text" joined by "|", with
// K one of E N S W. Stops after 64 tokens so a scanner that never ends fails.
std::string scan(next_fn next, FILE* h) {
  // The tokenizers overwrite lex_buf, so its text is appended before the next call. The text that
  // comes with LEX_END is kept as well, because a token cut off by the end of the input arrives
  // that way, as in "E:bc" for an unclosed string.
  std::string out;
  for (int i = 0; i < 64; i++) {
    int kind = next(h);
    if (!out.empty()) out += '|';
    // The letter is picked by the numeric value of the token kind, so the order E, N, S, W must
    // match the values 0 to 3 of the LEX_ constants.
    out += "ENSW"[kind];
    out += ':';
    out += lex_buf;
    if (kind == LEX_END) return out;
  }
  return out + "|...";
}

std::string scan_memory(next_fn next, const std::string& input) {
  // Static because lex_cur and lex_end still point into the copy after this function returns. Each
  // call replaces the text the previous one scanned.
  static std::string copy;
  copy = input;
  lex_cur = copy.data();
  lex_end = copy.data() + copy.size();
  lex_char = 0;
  return scan(next, LEX_MEMORY);
}

// All tests of the suite share one directory, so files written by one test are still there for the
// next. File names must not clash between them.
class LexerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = winfs::make_temp_dir("lexer"); }
  static void TearDownTestSuite() { winfs::remove_tree(dir_); }

  static std::string scan_stream(next_fn next, const std::string& input) {
    std::string path = dir_ + "\\stream.txt";
    EXPECT_TRUE(winfs::write_file(path, input));
    // Opened directly and not through lex_load, which chooses by size between stream and image.
    // Binary mode hands carriage returns to the scanner unchanged, as in the memory run.
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(nullptr, f);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded above
    // and the empty text makes the caller's comparison fail too.
    if (f == nullptr) return "";
    lex_char = 0;
    std::string out = scan(next, f);
    std::fclose(f);
    return out;
  }

  static inline std::string dir_;
};

struct token_case {
  const char* name;
  std::string input;
  const char* translating;  // lex_next
  const char* raw;          // lex_next_raw
};

// The raw tokenizer loses the character that ends a number or follows a closing quote: "12x y"
// gives 12 and y, and 089 gives 0 and 9. The translating one keeps it, but returns a last word or
// number without a line end together with LEX_END. Literals such as "ab\xe9" "cd" are split
// because a hex escape would otherwise swallow the letters c and d.
const token_case kCases[] = {
    {"escape kept or translated", "name 'a\\tb' 12 x\n", "W:name|S:a\tb|N:12|W:x|E:",
     "W:name|S:a\\tb|N:12|W:x|E:"},
    {"token glued to a closing quote", "key 'v'next\n", "W:key|S:v|W:next|E:",
     "W:key|S:v|W:ext|E:"},
    {"token glued to a number", "12x y\n", "N:12|W:x|W:y|E:", "N:12|W:y|E:"},
    {"last word without line end", "a b", "W:a|E:b", "W:a|W:b|E:"},
    {"last number without line end", "a 17", "W:a|E:17", "W:a|N:17|E:"},
    {"hash inside word and string", "a#b 'c#d' # note\nz\n", "W:a#b|S:c#d|W:z|E:",
     "W:a#b|S:c#d|W:z|E:"},
    {"empty strings", "\"\" '' x\n", "S:|S:|W:x|E:", "S:|S:|W:x|E:"},
    {"high bytes", "ab\xe9" "cd 'x\xe9y'\n", "W:ab|W:cd|S:x\xe9y|E:", "W:ab\xe9" "cd|S:x\xe9y|E:"},
    {"octal and mnemonic escapes", "\"\\101\" \"a\\\"\"b\"\n", "S:A|S:a\"b|E:",
     "S:\\101|S:a\\\"\"b|E:"},
    {"numbers in bases", "0x1F 089 0 \n", "N:0|W:x1F|N:089|N:0|E:", "N:0x1F|N:0|N:9|N:0|E:"},
    {"minus signs", "-12 - 12 -x\n", "N:-12|N:-12|W:-x|E:", "N:-12|N:-12|W:-x|E:"},
    {"underscore and braces", "_ab {x}\n", "W:_a|W:b|W:{|W:x}|E:", "W:_ab|W:{x}|E:"},
    {"backquote", "`q` x\n", "W:`q`|W:x|E:", "S:q|W:x|E:"},
    {"control characters", "a\x01" "b c\n", "W:a|W:b|W:c|E:", "W:a\x01" "b|W:c|E:"},
    {"string not closed", "a 'bc", "W:a|E:bc", "W:a|E:bc"},
    {"escape at the end", "a 'b\\", "W:a|E:b", "W:a|E:b\\"},
    {"octal escape cut short", "a 'b\\1", "W:a|E:b", "W:a|E:b\\1"},
    {"comment not closed", "a # c", "W:a|E:", "W:a|E:"},
    {"lone zero at the end", "a 0", "W:a|E:0", "W:a|E:0"},
    {"empty input", "", "E:", "E:"},
    {"blanks only", " \t\r\n", "E:", "E:"},
};

// Each input runs four times. Memory and stream share one expected text per tokenizer, so any
// difference between the two ways of reading shows up as a failure.
TEST_F(LexerTest, BothTokenizersInMemoryAndAsStream) {
  for (const token_case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.translating, scan_memory(lex_next, c.input));
    EXPECT_EQ(c.raw, scan_memory(lex_next_raw, c.input));
    EXPECT_EQ(c.translating, scan_stream(lex_next, c.input));
    EXPECT_EQ(c.raw, scan_stream(lex_next_raw, c.input));
  }
}

TEST_F(LexerTest, TheEndOfInputIsNeverReadPast) {
  // The image is followed by bytes that would form tokens if read.
  std::string buffer = std::string("x 'abc") + '\0' + "zz 'more' 12\n";
  for (next_fn next : {lex_next, lex_next_raw}) {
    lex_cur = buffer.data();
    // The image ends after the six characters of x 'abc, so the zero byte and the tokens behind it
    // are out of bounds.
    lex_end = buffer.data() + 6;
    lex_char = 0;
    EXPECT_EQ("W:x|E:abc", scan(next, LEX_MEMORY));
    // At the end lex_cur stops one past lex_end. The repeated call below must leave it there,
    // otherwise every further call would move it deeper into the foreign bytes.
    EXPECT_EQ(lex_end + 1, lex_cur);
    EXPECT_EQ(LEX_END, next(LEX_MEMORY));
    EXPECT_EQ(lex_end + 1, lex_cur);
  }
}

TEST_F(LexerTest, LongTokensKeepTheirFirst1023Characters) {
  std::string word(1500, 'w');
  // The string is just one character over the limit and the word far over it. What does not fit
  // must be consumed, not returned as a token of its own, which is why x has to follow directly.
  std::string input = word + " '" + std::string(1024, 's') + "' x\n";
  for (next_fn next : {lex_next, lex_next_raw}) {
    lex_cur = input.data();
    lex_end = input.data() + input.size();
    lex_char = 0;
    ASSERT_EQ(LEX_WORD, next(LEX_MEMORY));
    EXPECT_EQ(std::string(1023, 'w'), lex_buf);
    ASSERT_EQ(LEX_STRING, next(LEX_MEMORY));
    EXPECT_EQ(std::string(1023, 's'), lex_buf);
    ASSERT_EQ(LEX_WORD, next(LEX_MEMORY));
    EXPECT_STREQ("x", lex_buf);
  }
}

TEST_F(LexerTest, LoadGivesAStreamBelowTenBytesAndOneImageAtATime) {
  // The two files hold exactly nine and ten bytes and so lie on either side of the limit. Adding
  // or removing a character in their texts would change what is tested.
  std::string nine = dir_ + "\\nine.txt", ten = dir_ + "\\ten.txt";
  ASSERT_TRUE(winfs::write_file(nine, "a b c d\n\n"));
  ASSERT_TRUE(winfs::write_file(ten, "a b 'c d'\n"));

  FILE* f = lex_load(nine.c_str());
  ASSERT_NE(nullptr, f);
  EXPECT_NE(LEX_MEMORY, f);
  EXPECT_EQ("W:a|W:b|W:c|W:d|E:", scan(lex_next_raw, f));
  EXPECT_EQ(0, lex_close(f));

  ASSERT_EQ(LEX_MEMORY, lex_load(ten.c_str()));
  EXPECT_NE(nullptr, lex_image);
  EXPECT_EQ(nullptr, lex_load(ten.c_str())) << "a second image while one is loaded";
  // While an image is loaded even a small file, which would only need a stream, is refused.
  EXPECT_EQ(nullptr, lex_load(nine.c_str()));
  EXPECT_EQ("W:a|W:b|S:c d|E:", scan(lex_next_raw, LEX_MEMORY));
  EXPECT_EQ(0, lex_close(LEX_MEMORY));
  EXPECT_EQ(nullptr, lex_image);
  EXPECT_EQ(LEX_END, lex_next_raw(LEX_MEMORY)) << "a closed image reads as ended";

  EXPECT_EQ(nullptr, lex_load((dir_ + "\\missing.txt").c_str()));
  // The failed load of a missing file must not leave the loader marked as busy, so a normal load
  // has to work right after it.
  ASSERT_EQ(LEX_MEMORY, lex_load(ten.c_str()));
  EXPECT_EQ(0, lex_close(LEX_MEMORY));
}

TEST_F(LexerTest, OpenWalksTheDirectoryList) {
  std::string a = dir_ + "\\a", b = dir_ + "\\b", cur = dir_ + "\\cur";
  for (const std::string& d : {a, b, cur}) ASSERT_TRUE(winfs::make_dir(d));
  ASSERT_TRUE(winfs::make_dir(b + "\\sub"));
  ASSERT_TRUE(winfs::write_file(b + "\\sub\\f.prf", "'in b'\n"));
  ASSERT_TRUE(winfs::write_file(cur + "\\f.prf", "'in cur'\n"));

  // Text of the first token of what lex_open found, or "(none)".
  auto first = [](FILE* h) -> std::string {
    if (h == nullptr) return "(none)";
    lex_next_raw(h);
    std::string text = lex_buf;
    lex_close(h);
    return text;
  };
  // Only b has the file in its sub directory. Empty entries at the start, in the middle and at the
  // end must neither stop the walk nor match anything.
  for (std::string list : {a + ";;" + b, ";;" + a + ";" + b + ";", b + ";" + a}) {
    SCOPED_TRACE(list);
    EXPECT_EQ("in b", first(lex_open("f", "sub\\", ".prf", "r", list.c_str())));
    EXPECT_EQ("in b", first(lex_open("f", "sub\\", ".prf", "m", list.c_str())));
  }
  EXPECT_EQ("(none)", first(lex_open("f", "sub\\", ".prf", "r", a.c_str())));

  // A directory that has the file wins over a later one.
  ASSERT_TRUE(winfs::write_file(a + "\\f.prf", "'in a'\n"));
  EXPECT_EQ("in a", first(lex_open("f", nullptr, ".prf", "r", (a + ";" + cur).c_str())));

  // No list or an empty one: the current directory only.
  char saved[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryA(sizeof saved, saved));
  ASSERT_TRUE(SetCurrentDirectoryA(cur.c_str()));
  // Both results are collected first and checked only after the old directory is back, so the
  // checks run outside the directory the fixture later removes.
  std::string found_null = first(lex_open("f", nullptr, ".prf", "r", nullptr));
  std::string found_empty = first(lex_open("f.prf", nullptr, nullptr, "r", ""));
  SetCurrentDirectoryA(saved);
  EXPECT_EQ("in cur", found_null);
  EXPECT_EQ("in cur", found_empty);

  // An entry of 259 characters, or one whose path to the file would reach
  // 260, is passed over: a later, shorter entry that has the file is tried.
  std::string long_entry(259, 'x');
  EXPECT_EQ("in a", first(lex_open("f", nullptr, ".prf", "r", (long_entry + ";" + a).c_str())));
  std::string deeper = a + "\\deeper";
  // Chosen so that deeper, a backslash, this name and ".prf" add up to exactly 260 characters.
  // Below cur, whose path is five characters shorter, the same name gives 255 and fits.
  std::string long_name(260 - deeper.size() - 1 - 4, 'n');
  ASSERT_TRUE(winfs::write_file(cur + "\\" + long_name + ".prf", "'in cur'\n"));
  EXPECT_EQ("in cur", first(lex_open(long_name.c_str(), nullptr, ".prf", "r", cur.c_str())));
  EXPECT_EQ("in cur",
            first(lex_open(long_name.c_str(), nullptr, ".prf", "r", (deeper + ";" + cur).c_str())));
  EXPECT_EQ("(none)", first(lex_open(long_name.c_str(), nullptr, ".prf", "r", deeper.c_str())));
}

TEST(LexerHelpers, HexValues) {
  // Leading blanks and tabs are skipped and reading stops at the first character that is no hex
  // digit, so "0x1F" yields only its 0 and "1fzz" yields 0x1f, or 31. Nine digits overflow and
  // keep the low 32 bits: "100000001" gives 1.
  struct {
    const char* text;
    int value;
  } const cases[] = {{"  1fzz", 31}, {"", 0}, {"  \t ", 0}, {"0x1F", 0}, {"\tFF", 255},
                     {"7fffffff", 0x7fffffff}, {"100000001", 1}, {" -1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, lex_hex(c.text));
  }
}

TEST(LexerHelpers, MnemonicsUseTheTablesWithSignedCharacters) {
  // A and B index the translation table, the second character signed.
  EXPECT_EQ('E', lex_mnemonic('A', 0xE9));  // entry 224 - 23 = 0xC9
  EXPECT_EQ('A', lex_mnemonic('B', 0x80));  // entry 320 - 128 = 0xC0
  EXPECT_EQ(0, lex_mnemonic('A', 'a'));     // entry 321: beyond the first 256
  // Other pairs are looked up with the key second * 256 + first.
  EXPECT_EQ('e', lex_mnemonic('\'', 'e'));
  mnemonic_table[0] = {'e' * 256 + '\'', 0xE9, 0xE9};
  EXPECT_EQ(0xE9, lex_mnemonic('\'', 'e'));
  EXPECT_EQ('\'', lex_mnemonic('e', '\''));
  EXPECT_EQ("S:caf\xe9|E:", scan_memory(lex_next, "\"caf\\'e\"\n"));
  // The table is shared by the whole process, and a record left here would change how later tests
  // translate escapes. Key 0 also marks the end of the table.
  mnemonic_table[0] = {0, 0, 0};
}

}  // namespace
