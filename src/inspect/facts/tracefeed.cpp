// The trace reader on its own thread, fed through a short queue.
#include "inspect/facts/tracefeed.h"

#include <algorithm>

#include "inspect/facts/traces.h"

// Copies the walk's bytes into pieces and passes them, between begin and end steps, through one
// bounded queue to a worker thread that makes the same calls on the reader. The mutex guards the
// queue, the spare pieces and both flags, while filling_ is touched by the calling thread alone.
// One condition variable serves the waits for room, for work and for idleness, so a change wakes
// all waiters. Call wait() before taking results from the reader; destruction drops the steps
// still queued.
trace_feed::~trace_feed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void trace_feed::begin_file(const std::string& member) {
  if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  push(step{step::begin, member});
}

void trace_feed::feed(const char* data, std::size_t size) {
  while (size > 0) {
    if (filling_.capacity() < kPiece) filling_.reserve(kPiece);
    std::size_t take = std::min(size, kPiece - filling_.size());
    filling_.append(data, take);
    data += take;
    size -= take;
    if (filling_.size() == kPiece) push(step{step::bytes, std::move(filling_)});
  }
}

void trace_feed::end_file() {
  // The rest must go before the end step, as push() empties filling_ whatever the step is.
  if (!filling_.empty()) push(step{step::bytes, std::move(filling_)});
  push(step{step::end, {}});
}

void trace_feed::push(step s) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kQueued; });
  queue_.push_back(std::move(s));
  // The next piece is filled in the room of one the reader is done with.
  filling_.clear();
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

void trace_feed::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void trace_feed::run() {
  for (;;) {
    step s;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      s = std::move(queue_.front());
      queue_.pop_front();
      // Set under the lock that pops the step, or wait() could find the queue empty with this step
      // unread.
      busy_ = true;
    }
    if (s.kind == step::begin) reader_.begin_file(s.text);
    else if (s.kind == step::bytes) reader_.feed(s.text.data(), s.text.size());
    else reader_.end_file();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      if (s.kind == step::bytes) {
        s.text.clear();
        spare_.push_back(std::move(s.text));
      }
    }
    changed_.notify_all();
  }
}
