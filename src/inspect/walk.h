// Streams a collection archive with libarchive: every member of the outer
// archive and, for each inner archive (tolinfo/<name>.tar), every member of
// that archive, read from the outer stream as it goes by. Nothing is held
// whole: a member's data is pulled in pieces by whoever looks at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct archive;

// Where the outer archive comes from: a file, or bytes in memory.
struct walk_source {
  const char* path = nullptr;
  const void* data = nullptr;
  std::size_t size = 0;
};

// One member as the walk meets it.
struct walk_member {
  std::string name;       // member name as stored
  std::string container;  // the inner archive's outer name, empty for an outer member
  int64_t size = 0;       // stated size in bytes
  int64_t mtime = 0;      // modification time, seconds since 1970 (UTC)
  unsigned type = 0;      // file type bits (AE_IFREG, AE_IFDIR, ...)
  bool hardlink = false;  // a hard link to an earlier member
  bool sparse = false;    // stored with holes
  bool inner_archive = false;  // an outer member read as an inner archive
};

class walk_visitor {
 public:
  virtual ~walk_visitor() = default;
  // A member; its data may be pulled with walk_read before the next call.
  virtual void member(const walk_member& m, archive* a) = 0;
  // An inner archive has ended: error is empty when it was read to its end,
  // else libarchive's reason (damaged, cut short).
  virtual void inner_end(const walk_member& outer, const std::string& error) = 0;
};

// Reads up to size bytes of the current member's data. The count read, 0 at
// its end, -1 on an error.
long walk_read(archive* a, void* buffer, std::size_t size);

// The result of a walk.
struct walk_result {
  std::string error;         // the outer archive's error, empty when read to its end
  int64_t members = 0;       // outer members met
  int64_t bytes_read = 0;    // bytes of the outer archive consumed
};

// Calls the visitor for each member; inner archives are recognised by name
// (a ".tar" member directly under "tolinfo/") and walked in place when
// descend is true. progress, when set, is called now and then with the
// outer bytes read.
walk_result walk_archive(const walk_source& source, walk_visitor& visitor, bool descend,
                         void (*progress)(int64_t bytes_read) = nullptr);

// True for a name of an inner archive: "tolinfo/<name>.tar", no further slash.
bool walk_is_inner_name(const std::string& name);
