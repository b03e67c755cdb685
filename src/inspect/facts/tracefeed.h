// The trace files' bytes given to a trace reader on a second thread, so that
// the walk (and the digests it makes) goes on while the lines are parsed.
// The reader throws nothing but running out of memory, which ends the
// program there as it would on the walk's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class trace_reader;

class trace_feed {
 public:
  explicit trace_feed(trace_reader& reader) : reader_(reader) {}
  ~trace_feed();
  trace_feed(const trace_feed&) = delete;
  trace_feed& operator=(const trace_feed&) = delete;

  // As trace_reader's: the reader is given the same calls with the same
  // bytes, in the same order (the bytes in pieces of at most kPiece).
  void begin_file(const std::string& member);
  void feed(const char* data, std::size_t size);
  void end_file();
  // Returns once the reader has read everything given so far.
  void wait();

 private:
  static constexpr std::size_t kPiece = 1 << 20;  // bytes copied before they are handed over
  static constexpr std::size_t kQueued = 24;      // pieces waiting at most: memory stays bounded

  struct step {
    enum kind_of { begin, bytes, end } kind = bytes;
    std::string text;  // the member for begin, the bytes for bytes
  };
  void push(step s);
  void run();

  trace_reader& reader_;
  std::string filling_;  // bytes not handed over yet
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<step> queue_;
  std::vector<std::string> spare_;  // emptied pieces, their room kept
  bool busy_ = false;               // the reader is at a step
  bool stop_ = false;
  std::thread worker_;  // started with the first file
};
