#include "collector/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

class AnswerLines : public TempDirTest {
 protected:
  AnswerLines() : TempDirTest("answer") {}

  // Every answer the input gives, up to and including its end, read from a
  // file opened in mode (standard input is in text mode; a pipe may hand
  // over the bytes as they are).
  std::vector<answer_line> answers(const std::string& input, const char* mode) {
    const std::string path = dir_ + "\\input";
    EXPECT_TRUE(winfs::write_file(path, input));
    std::vector<answer_line> got;
    std::FILE* in = std::fopen(path.c_str(), mode);
    if (in == nullptr) return got;
    do got.push_back(read_answer_line(in));
    while (got.back() != answer_line::end && got.size() < 10);
    std::fclose(in);
    return got;
  }
};

TEST_F(AnswerLines, EachLineEndEndsOneLine) {
  using enum answer_line;
  const struct {
    const char* name;
    std::string input;
    std::vector<answer_line> expected;
  } cases[] = {
      {"LF", "\n", {empty, end}},
      {"CR LF", "\r\n", {empty, end}},
      {"lone CR", "\r", {empty, end}},
      {"lone CR, then yes", "\ry\n", {empty, yes, end}},
      {"lone CR, then yes at the end", "\ry", {empty, yes, end}},
      {"two lone CRs, then yes", "\r\ry\r\n", {empty, empty, yes, end}},
      {"LF, then CR", "\n\rn\r", {empty, empty, no, end}},
      {"yes without a line end", "Y", {yes, end}},
      {"nothing", "", {end}},
      {"the rest of a line is ignored", "yes please\rno\n", {yes, no, end}},
      {"blank first is no", " y\n", {no, end}},
      {"a long line is one line", std::string(300, 'n') + "\ny\n", {no, yes, end}},
  };
  for (const char* mode : {"rb", "r"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " (" + mode + ")");
      EXPECT_EQ(c.expected, answers(c.input, mode));
    }
  }
}

}  // namespace
