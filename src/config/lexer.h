// The scanner of the product's text files: finds a file along a
// ';'-separated directory list, opens it as a C stream or a memory image,
// and splits it into tokens with one of two tokenizers.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/textunits.h"

// Input handle: a C stream, or LEX_MEMORY for the memory image.
#define LEX_MEMORY (reinterpret_cast<FILE*>(-1))

// Token kinds.
enum : int {
  LEX_END = 0,     // end of input, or a token cut short by it
  LEX_NUMBER = 1,
  LEX_STRING = 2,  // quoted; lex_buf holds the content without the quotes
  LEX_WORD = 3,
};

constexpr int LEX_BUF_SIZE = 1024;

// Text of the last token, always terminated. A longer token keeps its first
// LEX_BUF_SIZE - 1 characters; the rest is read and dropped.
extern char lex_buf[LEX_BUF_SIZE];
// True when the last token did not fit lex_buf and lost its end: a reader
// that must not take a cut name or value refuses the token then.
extern bool lex_cut;
// Look-ahead character shared by both tokenizers. A reader starting a new
// input with lex_next sets it to 0 first.
extern unsigned char lex_char;
// The memory image (file bytes and one zero byte), null when none.
extern char* lex_image;
// Next byte to read and the address of the terminating zero. A caller may
// point these at a zero-terminated text of its own and scan it as LEX_MEMORY.
extern char* lex_cur;
extern char* lex_end;
// The path lex_open opened last; empty until it found a file.
extern char lex_path[PATH_BYTES_MAX];

// The longest directory of a list that lex_open can search.
constexpr std::size_t LEX_DIR_MAX = 258;

// True when every directory of the ';'-separated list is at most LEX_DIR_MAX
// characters (UTF-16 units) long, so that lex_open can search each of them.
bool lex_dirlist_fits(const char* dirlist);

// Looks for dir\subdir name suffix in each directory of dirlist (null or
// empty: "."); any text argument may be null. Mode "m" loads a memory image,
// any other mode is passed to fopen. A directory whose path to the file would
// reach the system's path limit (PATH_UNITS_MAX) is passed over. Null when no directory has the file.
// The path of the file the last successful lex_open opened is kept in lex_path.
FILE* lex_open(const char* name, const char* subdir, const char* suffix, const char* mode,
               const char* dirlist);

// LEX_MEMORY with the file loaded; a stream for files shorter than 10 bytes;
// null on failure or while another image is loaded.
FILE* lex_load(const char* path);

// fclose's result for a stream; 0 for LEX_MEMORY after releasing the image.
int lex_close(FILE* handle);

// The translating tokenizer: escapes in quoted strings become bytes.
int lex_next(FILE* handle);
// The raw tokenizer: escapes stay as written; octal and hex numbers.
int lex_next_raw(FILE* handle);

// The byte that the escape \XY stands for.
int lex_mnemonic(int x, int y);

// Hexadecimal value of a text after leading spaces and tabs; no 0x prefix.
int lex_hex(const char* text);

// Reads the first word of a stream into word as fscanf's "%s" does: white
// space skipped, the word ends at white space or the end of input. Returns
// its length (0 when the stream holds no word), or -1 when the word would
// not fit size bytes: it is then refused, never cut, and word is empty.
int lex_first_word(FILE* stream, char* word, std::size_t size);
