// The streaming walk over a collection archive and its inner archives.
#include "inspect/walk.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr const char* kInfoDir = "tolinfo/";

struct archive_closer {
  void operator()(archive* a) const { archive_read_free(a); }
};
using archive_ptr = std::unique_ptr<archive, archive_closer>;

// The inner archive's reader pulls its bytes from the outer member's data.
struct inner_feed {
  // Borrowed: walk_archive owns this reader, which must stay on the same member while the inner
  // archive is read.
  archive* outer;
  std::array<char, kBlock> buffer;
};

// Hands libarchive the next piece of the outer member. A return of 0 tells the inner reader that
// its input has ended. The buffer is reused, so a piece is valid only until the next call.
la_ssize_t feed_read(archive*, void* client, const void** out) {
  auto* feed = static_cast<inner_feed*>(client);
  la_ssize_t n = archive_read_data(feed->outer, feed->buffer.data(), feed->buffer.size());
  *out = feed->buffer.data();
  return n < 0 ? -1 : n;
}

walk_member describe(archive_entry* entry, const std::string& container) {
  walk_member m;
  const char* name = archive_entry_pathname(entry);
  m.name = name ? name : "";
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
// member's data is skipped by the outer reader afterwards.
void walk_inner(archive* outer, const walk_member& container, walk_visitor& visitor) {
  // Every way out of this function calls inner_end exactly once, so a visitor can pair it with the
  // outer member it was given before.
  archive_ptr inner(archive_read_new());
  std::string error;
  if (!inner) {
    visitor.inner_end(container, "out of memory");
    return;
  }
  // No filter is enabled here, so an inner archive that is itself compressed is not unpacked.
  archive_read_support_format_tar(inner.get());
  auto feed = std::make_unique<inner_feed>();
  feed->outer = outer;
  if (archive_read_open(inner.get(), feed.get(), nullptr, feed_read, nullptr) != ARCHIVE_OK) {
    visitor.inner_end(container, reason(inner.get(), "not a tar archive"));
    return;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(inner.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Codes from ARCHIVE_WARN up still deliver a usable entry; only worse ones end the walk.
    if (status < ARCHIVE_WARN) {
      error = reason(inner.get(), "damaged");
      break;
    }
    // The visitor gets the inner reader, so its walk_read calls reach the outer data through
    // feed_read. inner_archive stays false here, so the descent is one level deep.
    visitor.member(describe(entry, container.name), inner.get());
  }
  visitor.inner_end(container, error);
}

}  // namespace

bool walk_is_inner_name(const std::string& name) {
  std::string prefix = kInfoDir;
  // The name needs at least one character between prefix and suffix: "tolinfo/.tar" has 12 and is
  // refused, "tolinfo/a.tar" has 13 and passes. The length test also keeps the suffix comparison
  // below in range.
  if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - 4, 4, ".tar") != 0) return false;
  return name.find('/', prefix.size()) == std::string::npos;
}

long walk_read(archive* a, void* buffer, std::size_t size) {
  la_ssize_t n = archive_read_data(a, buffer, size);
  return n < 0 ? -1 : static_cast<long>(n);
}

walk_result walk_archive(const walk_source& source, walk_visitor& visitor, bool descend,
                         void (*progress)(int64_t)) {
  walk_result result;
  archive_ptr outer(archive_read_new());
  if (!outer) {
    result.error = "out of memory";
    return result;
  }
  archive_read_support_format_tar(outer.get());
  // A customer may compress the archive; only the filters that libarchive
  // runs in-process (never an outside program on outside input).
  archive_read_support_filter_gzip(outer.get());
  archive_read_support_filter_bzip2(outer.get());
  archive_read_support_filter_xz(outer.get());
  archive_read_support_filter_zstd(outer.get());
  // A path takes precedence over data; bytes in memory must stay valid until the walk returns.
  int status = source.path ? archive_read_open_filename(outer.get(), source.path, kBlock)
                           : archive_read_open_memory(outer.get(), source.data, source.size);
  if (status != ARCHIVE_OK) {
    result.error = reason(outer.get(), "cannot be opened");
    return result;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    status = archive_read_next_header(outer.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      result.error = reason(outer.get(), "damaged");
      break;
    }
    ++result.members;
    walk_member m = describe(entry, "");
    // Set before the visitor is called, so that it can tell which members will be walked.
    m.inner_archive = descend && m.type == AE_IFREG && !m.hardlink && walk_is_inner_name(m.name);
    // Data the visitor pulls from a member marked inner_archive is gone from the stream, and
    // walk_inner would start after it.
    visitor.member(m, outer.get());
    // Errors inside go to inner_end alone; the outer walk carries on with the next member.
    if (m.inner_archive) walk_inner(outer.get(), m, visitor);
    // Filter -1 is the one nearest the source, so for a compressed archive this counts compressed
    // bytes.
    result.bytes_read = archive_filter_bytes(outer.get(), -1);
    if (progress) progress(result.bytes_read);
  }
  // Taken again because the last header read may consume more, and an archive without members
  // never reaches the count in the loop.
  result.bytes_read = archive_filter_bytes(outer.get(), -1);
  return result;
}
