#include "collector/answer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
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
    answer_input input{std::fopen(path.c_str(), mode)};
    if (input.in == nullptr) return got;
    do got.push_back(read_answer_line(&input));
    while (got.back() != answer_line::end && got.size() < 10);
    std::fclose(input.in);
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

// An answer is taken once its line has ended: nothing after the line end is
// waited for, so an answer ended by a CR alone, from a pipe whose writer
// stays, is not held up by an LF that never comes. (A reader that waited
// would end only when the writer closes, after the minute given here.)
TEST(AnswerPipe, ACrAloneEndsTheAnswerAtOnce) {
  int ends[2];
  ASSERT_EQ(0, _pipe(ends, 64, _O_BINARY));
  ASSERT_EQ(2, _write(ends[1], "y\r", 2));
  answer_input input{_fdopen(ends[0], "rb")};
  ASSERT_NE(nullptr, input.in);
  std::promise<answer_line> answered;
  std::future<answer_line> answer = answered.get_future();
  std::thread reader([&] { answered.set_value(read_answer_line(&input)); });
  const bool in_time = answer.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  _close(ends[1]);
  reader.join();
  EXPECT_TRUE(in_time);
  EXPECT_EQ(answer_line::yes, answer.get());
  std::fclose(input.in);
}

}  // namespace
