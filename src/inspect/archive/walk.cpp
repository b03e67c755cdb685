// The streaming walk over a collection archive and its inner archives.
#include "inspect/archive/walk.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <memory>

#include "inspect/archive/expand.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr const char* kInfoDir = "tolinfo/";

// Zeros for the holes that a reader is given.
const std::array<char, kBlock> kZeros{};

struct archive_closer {
  void operator()(archive* a) const { archive_read_free(a); }
};
using archive_ptr = std::unique_ptr<archive, archive_closer>;

struct hash_closer {
  void operator()(XXH3_state_t* h) const { XXH3_freeState(h); }
};
using hash_ptr = std::unique_ptr<XXH3_state_t, hash_closer>;

}  // namespace

// What a walk shares with the data of its members: the outer archive and the
// expansion bound.
struct walk_state {
  archive* outer = nullptr;
  int64_t bound = 0;
  const expand_reader* expander = nullptr;  // counts each layer's expansion against bound
  // The digest of the member being read, when one is wanted: every block
  // read goes into it once, whoever reads it.
  XXH3_state_t* hash = nullptr;
  bool hashing = false;
  int64_t hashed_to = 0;     // the end of the data hashed so far
  int64_t zeros_hashed = 0;  // of the walk's holes, up to bound
  bool hole_cut = false;     // the member's holes passed the bound

  void hash_block(int64_t offset, const void* block, std::size_t size) {
    if (!hashing) return;
    // A hole is hashed as its zeros, from the one block of them, so that
    // the digest is that of the dense bytes; a hole that would pass the
    // bound stops the member's hashing instead.
    int64_t hole = offset - hashed_to;
    if (hole > bound - zeros_hashed) {
      hashing = false;
      hole_cut = true;
      return;
    }
    for (int64_t left = hole; left > 0;) {
      std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, kZeros.size()));
      XXH3_64bits_update(hash, kZeros.data(), n);
      left -= static_cast<int64_t>(n);
    }
    if (hole > 0) zeros_hashed += hole;
    if (size > 0) XXH3_64bits_update(hash, block, size);
    hashed_to = std::max(hashed_to, offset + static_cast<int64_t>(size));
  }

  // False once the outer archive has expanded past the bound.
  bool within() const { return !expander->stopped(); }
  walk_data data(archive* a) { return walk_data(a, *this); }
};

bool walk_data::pass(std::size_t hole_max, const std::function<bool(const char*, std::size_t)>& take) {
  int64_t at = 0;
  for (;;) {
    if (!state_.within()) return false;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(a_, &block, &size, &offset);
    if (status < ARCHIVE_WARN) return false;
    state_.hash_block(offset, block, status == ARCHIVE_EOF ? 0 : size);
    // A hole lies before the block, or at the end (offset then the size).
    for (uint64_t hole = std::min<uint64_t>(offset > at ? offset - at : 0, hole_max); hole > 0;) {
      std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(hole, kZeros.size()));
      if (!take(kZeros.data(), n)) return true;
      hole -= n;
    }
    if (status == ARCHIVE_EOF) return true;
    if (size > 0 && !take(static_cast<const char*>(block), size)) return true;
    at = offset + static_cast<int64_t>(size);
  }
}

namespace {

// The inner archive's reader pulls its bytes from the outer member's data. A
// hole reads as one block of zeros, which ends a tar archive.
struct inner_feed {
  walk_state* state;
  archive* outer;
  int64_t at = 0;
  const void* pending = nullptr;  // the block after a hole
  std::size_t pending_size = 0;
};

la_ssize_t feed_read(archive*, void* client, const void** out) {
  auto* feed = static_cast<inner_feed*>(client);
  if (feed->pending != nullptr) {
    *out = feed->pending;
    feed->pending = nullptr;
    return static_cast<la_ssize_t>(feed->pending_size);
  }
  if (!feed->state->within()) return -1;
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  int status = archive_read_data_block(feed->outer, &block, &size, &offset);
  if (status == ARCHIVE_EOF) return 0;
  if (status < ARCHIVE_WARN) return -1;
  int64_t hole = offset - feed->at;
  feed->at = offset + static_cast<int64_t>(size);
  if (hole > 0) {
    feed->pending = block;
    feed->pending_size = size;
    *out = kZeros.data();
    return static_cast<la_ssize_t>(std::min<int64_t>(hole, kZeros.size()));
  }
  *out = block;
  return static_cast<la_ssize_t>(size);
}

// Without leading "./": a tree extracted and packed again names its members so.
std::string plain_name(const char* name) {
  std::string n = name ? name : "";
  std::size_t start = 0;
  while (n.size() > start + 2 && n.compare(start, 2, "./") == 0) start += 2;
  return n.substr(start);
}

walk_member describe(archive_entry* entry, const std::string& container) {
  walk_member m;
  m.name = plain_name(archive_entry_pathname(entry));
  m.container = container;
  m.size = archive_entry_size(entry);
  m.mtime = archive_entry_mtime(entry);
  m.type = archive_entry_filetype(entry);
  m.hardlink = archive_entry_hardlink(entry) != nullptr;
  m.sparse = archive_entry_sparse_count(entry) > 0;
  return m;
}

std::string reason(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? text : fallback;
}

// Walks the inner archive of the current outer member; the rest of that
// member's data is skipped by the caller afterwards.
void walk_inner(walk_state& state, const walk_member& container, walk_visitor& visitor) {
  archive_ptr inner(archive_read_new());
  std::string error;
  if (!inner) {
    visitor.inner_end(container, "out of memory");
    return;
  }
  archive_read_support_format_tar(inner.get());
  auto feed = std::make_unique<inner_feed>();
  feed->state = &state;
  feed->outer = state.outer;
  if (archive_read_open(inner.get(), feed.get(), nullptr, feed_read, nullptr) != ARCHIVE_OK) {
    visitor.inner_end(container, reason(inner.get(), "not a tar archive"));
    return;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(inner.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      error = reason(inner.get(), "damaged");
      break;
    }
    walk_data data = state.data(inner.get());
    walk_member m = describe(entry, container.name);
    bool digested = state.hash != nullptr && m.type == AE_IFREG && !m.hardlink;
    state.hashing = digested;
    if (digested) {
      XXH3_64bits_reset(state.hash);
      state.hashed_to = 0;
      state.hole_cut = false;
    }
    visitor.member(m, data);
    if (digested) {
      // What the visitor left unread is hashed now, unless a hole already
      // passed the bound.
      bool read = state.hole_cut || data.pass(0, [](const char*, std::size_t) { return true; });
      state.hashing = false;
      visitor.digest(m, XXH3_64bits_digest(state.hash),
                     state.hole_cut ? digest_cover::hole_bound : read ? digest_cover::whole : digest_cover::unread);
    }
  }
  visitor.inner_end(container, error);
}

std::string mib(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

bool walk_is_inner_name(const std::string& name) {
  std::string prefix = kInfoDir;
  if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - 4, 4, ".tar") != 0) return false;
  return name.find('/', prefix.size()) == std::string::npos;
}

walk_result walk_archive(const walk_source& source, walk_visitor& visitor, bool descend,
                         void (*progress)(int64_t)) {
  walk_result result;
  int64_t size = static_cast<int64_t>(source.size);
  struct stat st {};
  if (source.path && stat(source.path, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
  walk_state state;
  state.bound = std::max(kExpandFloor, kExpandRatio * size);
  expand_reader outer;
  auto past_bound = [&] {
    return "stopped after expanding " + mib(outer.expanded()) + " from " + std::to_string(size) +
           " compressed bytes: past the expansion bound (" + std::to_string(kExpandRatio) +
           " times the archive's size, at least " + mib(kExpandFloor) + ")";
  };
  std::string error;
  if (!outer.open(source.path, source.data, source.size, state.bound, error)) {
    result.error = outer.stopped() ? past_bound() : error;
    return result;
  }
  state.outer = outer.tar();
  state.expander = &outer;
  hash_ptr hash(visitor.wants_digests() ? XXH3_createState() : nullptr);
  if (visitor.wants_digests() && !hash) {
    result.error = "out of memory";
    return result;
  }
  state.hash = hash.get();
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(state.outer, &entry);
    if (status == ARCHIVE_EOF || !state.within()) break;
    if (status < ARCHIVE_WARN) {
      result.error = reason(state.outer, "damaged");
      break;
    }
    ++result.members;
    walk_member m = describe(entry, "");
    m.inner_archive = descend && m.type == AE_IFREG && !m.hardlink && walk_is_inner_name(m.name);
    walk_data data = state.data(state.outer);
    visitor.member(m, data);
    if (m.inner_archive) walk_inner(state, m, visitor);
    // What was not read is skipped as the next header is read: by seeking
    // in a plain archive, by expanding it, counted, in a compressed one.
    result.bytes_read = outer.consumed();
    if (progress) progress(result.bytes_read);
    if (!state.within()) break;
  }
  result.bytes_read = outer.consumed();
  if (outer.stopped()) result.error = past_bound();
  return result;
}
