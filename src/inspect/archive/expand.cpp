// The layers of decompression under the outer tar reader, each counted.
#include "inspect/archive/expand.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// A regular file is read through a mapping of this much of it at a time,
// handed out in blocks of kBlock as a read would give them: no copy into a
// buffer, and the data of members that are skipped is never touched. One
// window is mapped at a time, so the resident set stays small.
constexpr std::size_t kWindow = 4 * 1024 * 1024;
constexpr const char* kPastBound = "past the expansion bound";

// The filter whose format the leading bytes have, ARCHIVE_FILTER_NONE for
// none. Only filters that libarchive runs in-process; bzip2 also by its
// block or end marker, so that a tar whose first name starts "BZh" stays one.
int filter_of(const unsigned char* p, std::size_t n) {
  auto starts = [&](const char* magic, std::size_t size, std::size_t at = 0) {
    return n >= at + size && std::memcmp(p + at, magic, size) == 0;
  };
  if (starts("\x1f\x8b\x08", 3)) return ARCHIVE_FILTER_GZIP;
  if (starts("BZh", 3) && n >= 4 && p[3] >= '1' && p[3] <= '9' &&
      (starts("1AY&SY", 6, 4) || starts("\x17rE8P\x90", 6, 4)))
    return ARCHIVE_FILTER_BZIP2;
  if (starts("\xfd" "7zXZ\0", 6)) return ARCHIVE_FILTER_XZ;
  if (starts("\x28\xb5\x2f\xfd", 4)) return ARCHIVE_FILTER_ZSTD;
  return ARCHIVE_FILTER_NONE;
}

// A file that shrinks while it is read through a mapping would end the
// program with SIGBUS on the pages past its new end, where a read reports
// the file cut short. So the window being read is registered: a SIGBUS inside
// it puts zero pages in place of the rest of the window and marks it lost,
// and the next block of the file reads as an error. A SIGBUS anywhere else
// gets the action it had before.
std::atomic<char*> g_window{nullptr};
std::atomic<std::size_t> g_window_size{0};
volatile sig_atomic_t g_window_lost = 0;
struct sigaction g_sigbus_before {};

void on_sigbus(int sig, siginfo_t* info, void* context) {
  char* begin = g_window.load();
  char* at = static_cast<char*>(info->si_addr);
  std::size_t size = g_window_size.load();
  if (begin != nullptr && at >= begin && at < begin + size) {
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* from = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(at) & ~(page - 1));
    if (mmap(from, static_cast<std::size_t>(begin + size - from), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
             -1, 0) != MAP_FAILED) {
      g_window_lost = 1;
      return;
    }
  }
  if (g_sigbus_before.sa_flags & SA_SIGINFO) {
    g_sigbus_before.sa_sigaction(sig, info, context);
    return;
  }
  sigaction(SIGBUS, &g_sigbus_before, nullptr);  // returning faults again, with the action before
}

void guard_windows() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_sigbus_before);
  });
}

}  // namespace

// A reader of the raw format with one filter, and what it gave out.
struct expand_layer {
  expand_chain* chain = nullptr;
  archive* a = nullptr;
  int64_t out = 0;
  // The first block, taken to see whether a further layer lies under it:
  // counted already, given once more to the reader above.
  const void* held = nullptr;
  std::size_t held_size = 0;
};

struct expand_chain {
  // The input: bytes in memory, or a file read here, its first block held
  // back in the same way.
  const void* data = nullptr;
  std::size_t size = 0;
  int fd = -1;
  bool seekable = false;  // a regular file: read through windows mapped at pos, skipping moves pos
  int64_t pos = 0;        // in a regular file, where the next block begins
  void* window = nullptr;
  std::size_t window_size = 0;
  int64_t window_at = 0, window_end = 0;  // the part of the file mapped
  bool window_to_end = false;             // window_end was the file's end when mapped
  std::array<char, kBlock> buf{};
  std::size_t held = 0;
  bool held_given = false;
  int64_t consumed = 0;

  std::vector<std::unique_ptr<expand_layer>> layers;
  archive* tar = nullptr;
  int64_t bound = 0;
  bool stopped = false;

  ~expand_chain() {
    if (tar) archive_read_free(tar);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) archive_read_free((*it)->a);
    unmap();
    if (fd >= 0) close(fd);
  }
  void unmap() {
    if (window != nullptr) {
      g_window.store(nullptr);
      munmap(window, window_size);
      g_window_lost = 0;  // a loss tells of this window only, not of the next reader's
    }
    window = nullptr;
    window_at = window_end = 0;
  }
  // The file's size now: one that shrinks while it is read reads as cut
  // short where it ends.
  int64_t file_size() const {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
  }
};

namespace {

// The next block of a regular file, from the window that holds it, mapped
// anew when it is not mapped yet: libarchive is done with the block before
// when it asks for the next.
la_ssize_t window_read(archive* a, expand_chain& c, const void** out) {
  if (g_window_lost) {
    c.unmap();
    archive_set_error(a, EIO, "the file became shorter while it was read");
    return -1;
  }
  bool mapped = c.pos >= c.window_at && c.pos < c.window_end &&
                (c.window_to_end || c.window_end - c.pos >= static_cast<int64_t>(kBlock));
  if (!mapped) {
    c.unmap();
    int64_t size = c.file_size();
    if (size < 0) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
    if (c.pos >= size) return 0;
    static const int64_t page = sysconf(_SC_PAGESIZE);
    int64_t start = c.pos / page * page;
    int64_t end = std::min<int64_t>(c.pos + kWindow, size);
    void* w = mmap(nullptr, static_cast<std::size_t>(end - start), PROT_READ, MAP_PRIVATE, c.fd, start);
    if (w == MAP_FAILED) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
    madvise(w, static_cast<std::size_t>(end - start), MADV_SEQUENTIAL);
    c.window = w;
    c.window_size = static_cast<std::size_t>(end - start);
    guard_windows();
    g_window_size.store(c.window_size);
    g_window.store(static_cast<char*>(w));
    c.window_at = start;
    c.window_end = end;
    c.window_to_end = end == size;
  }
  auto n = static_cast<std::size_t>(std::min<int64_t>(kBlock, c.window_end - c.pos));
  *out = static_cast<const char*>(c.window) + (c.pos - c.window_at);
  c.pos += static_cast<int64_t>(n);
  c.consumed += static_cast<int64_t>(n);
  return static_cast<la_ssize_t>(n);
}

la_ssize_t file_read(archive* a, void* client, const void** out) {
  auto* c = static_cast<expand_chain*>(client);
  *out = c->buf.data();
  if (!c->held_given) {
    c->held_given = true;
    if (c->held > 0) return static_cast<la_ssize_t>(c->held);
  }
  if (c->seekable) return window_read(a, *c, out);
  for (;;) {
    ssize_t n = read(c->fd, c->buf.data(), c->buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
    c->consumed += n;
    return n;
  }
}

// Skips within a regular file, never past its end, so that a member cut
// short reads as cut short; 0 tells libarchive to read instead.
la_int64_t file_skip(archive*, void* client, la_int64_t request) {
  auto* c = static_cast<expand_chain*>(client);
  if (!c->seekable || !c->held_given) return 0;
  int64_t n = std::min<int64_t>(request, c->file_size() - c->pos);
  if (n <= 0) return 0;
  c->pos += n;
  c->consumed += n;
  return n;
}

// The next block the layer gives out, counted against the bound: its size,
// 0 at the end, -1 with the reason set on reader (the one reading it).
la_ssize_t layer_read(archive* reader, void* client, const void** out) {
  auto* l = static_cast<expand_layer*>(client);
  if (l->held != nullptr) {
    *out = l->held;
    l->held = nullptr;
    return static_cast<la_ssize_t>(l->held_size);
  }
  if (l->chain->stopped) {
    archive_set_error(reader, EINVAL, "%s", kPastBound);
    return -1;
  }
  std::size_t size = 0;
  la_int64_t offset = 0;
  int status = archive_read_data_block(l->a, out, &size, &offset);
  if (status == ARCHIVE_EOF) return 0;
  if (status < ARCHIVE_WARN) {
    const char* why = archive_error_string(l->a);
    archive_set_error(reader, EINVAL, "%s", why && *why ? why : "cannot be expanded");
    return -1;
  }
  if (static_cast<int64_t>(size) > l->chain->bound - l->out) {
    l->chain->stopped = true;
    archive_set_error(reader, EINVAL, "%s", kPastBound);
    return -1;
  }
  l->out += static_cast<int64_t>(size);
  return static_cast<la_ssize_t>(size);
}

std::string reason(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? text : fallback;
}

// Opens reader a over what lies below it: the top layer, else the input.
int open_over(expand_chain& c, archive* a) {
  if (!c.layers.empty()) return archive_read_open(a, c.layers.back().get(), nullptr, layer_read, nullptr);
  if (c.fd < 0) return archive_read_open_memory(a, c.data, c.size);
  return archive_read_open2(a, &c, nullptr, file_read, file_skip, nullptr);
}

// Adds a layer of the filter over the top one; false with error set.
bool add_layer(expand_chain& c, int filter, std::string& error) {
  auto layer = std::make_unique<expand_layer>();
  layer->chain = &c;
  layer->a = archive_read_new();
  if (layer->a == nullptr) {
    error = "out of memory";
    return false;
  }
  archive* a = layer->a;
  // ARCHIVE_WARN here would mean an outside program: never on outside input.
  if (archive_read_support_format_raw(a) != ARCHIVE_OK || archive_read_append_filter(a, filter) != ARCHIVE_OK) {
    error = "its compression cannot be read without an outside program";
    archive_read_free(a);
    return false;
  }
  archive_entry* entry = nullptr;
  if (open_over(c, a) != ARCHIVE_OK || archive_read_next_header(a, &entry) != ARCHIVE_OK) {
    error = reason(a, "cannot be expanded");
    archive_read_free(a);
    return false;
  }
  c.layers.push_back(std::move(layer));
  expand_layer& l = *c.layers.back();
  const void* first = nullptr;
  la_ssize_t n = layer_read(a, &l, &first);
  if (n < 0) {
    error = reason(a, "cannot be expanded");
    return false;
  }
  l.held = first;
  l.held_size = static_cast<std::size_t>(n);
  return true;
}

}  // namespace

expand_reader::expand_reader() = default;
expand_reader::~expand_reader() = default;

bool expand_reader::open(const char* path, const void* data, std::size_t size, int64_t bound, std::string& error) {
  chain_ = std::make_unique<expand_chain>();
  expand_chain& c = *chain_;
  c.bound = bound;
  const unsigned char* lead = static_cast<const unsigned char*>(data);
  std::size_t lead_size = size;
  if (path != nullptr) {
    c.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (c.fd < 0 || fstat(c.fd, &st) != 0) {
      error = std::strerror(errno);
      return false;
    }
    c.seekable = S_ISREG(st.st_mode);
    // The first block, read here (a pipe cannot be read twice) and given to
    // the first reader as its first.
    ssize_t n;
    do n = read(c.fd, c.buf.data(), c.buf.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    c.held = static_cast<std::size_t>(n);
    c.consumed = n;
    c.pos = n;
    lead = reinterpret_cast<const unsigned char*>(c.buf.data());
    lead_size = c.held;
  } else {
    c.data = data;
    c.size = size;
  }
  for (int filter = filter_of(lead, lead_size); filter != ARCHIVE_FILTER_NONE && c.layers.size() < kExpandLayers;
       filter = filter_of(lead, lead_size)) {
    if (!add_layer(c, filter, error)) return false;
    lead = static_cast<const unsigned char*>(c.layers.back()->held);
    lead_size = c.layers.back()->held_size;
  }
  c.tar = archive_read_new();
  if (c.tar == nullptr) {
    error = "out of memory";
    return false;
  }
  archive_read_support_format_tar(c.tar);
  if (open_over(c, c.tar) != ARCHIVE_OK) {
    error = reason(c.tar, "cannot be opened");
    return false;
  }
  return true;
}

archive* expand_reader::tar() const { return chain_ ? chain_->tar : nullptr; }
bool expand_reader::compressed() const { return chain_ && !chain_->layers.empty(); }
bool expand_reader::stopped() const { return chain_ && chain_->stopped; }

int64_t expand_reader::consumed() const {
  if (!chain_) return 0;
  const expand_chain& c = *chain_;
  if (!c.layers.empty()) return c.fd >= 0 ? c.consumed : archive_filter_bytes(c.layers.front()->a, -1);
  return c.fd >= 0 ? c.consumed : archive_filter_bytes(c.tar, -1);
}

int64_t expand_reader::expanded() const {
  int64_t most = 0;
  if (chain_)
    for (const auto& l : chain_->layers) most = std::max(most, l->out);
  return most;
}
