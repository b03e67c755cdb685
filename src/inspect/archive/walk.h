// Streams a collection archive with libarchive: every member of the outer
// archive and, for each inner archive (tolinfo/<name>.tar), every member of
// that archive, read from the outer stream as it goes by. Nothing is held
// whole: a member's data is pulled in pieces by whoever looks at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  std::string name;       // member name as stored, without a leading "./"
  std::string container;  // the inner archive's outer name, empty for an outer member
  int64_t size = 0;       // stated size in bytes
  int64_t mtime = 0;      // modification time, seconds since 1970 (UTC)
  unsigned type = 0;      // file type bits (AE_IFREG, AE_IFDIR, ...)
  bool hardlink = false;  // a hard link to an earlier member
  bool sparse = false;    // stored with holes
  bool inner_archive = false;  // an outer member read as an inner archive
};

class walk_data;
struct walk_state;

// How much of a member's data its digest covers.
enum class digest_cover {
  whole,       // all of it
  unread,      // the data could not be read to its end (damaged, cut short)
  hole_bound,  // its holes would pass what is left of the walk's bound on
               // zeros hashed (the expansion bound below): hashing stopped
};

class walk_visitor {
 public:
  virtual ~walk_visitor() = default;
  // A member; its data may be passed with data.pass before the next call.
  virtual void member(const walk_member& m, walk_data& data) = 0;
  // An inner archive has ended: error is empty when it was read to its end,
  // else libarchive's reason (damaged, cut short).
  virtual void inner_end(const walk_member& outer, const std::string& error) = 0;
  // True to be given the digest of every regular member of an inner archive:
  // the walk then reads each such member's data whole, whatever the visitor
  // took of it.
  virtual bool wants_digests() const { return false; }
  // After member: the 64-bit xxHash (XXH3) of the member's data, a hole
  // hashed as the zeros it stands for, so that a sparse member hashes as its
  // dense bytes; cover says how much of the data the digest covers.
  virtual void digest(const walk_member&, uint64_t, digest_cover cover) { (void)cover; }
};

// The data of the member being visited. Only the bytes the archive holds are
// read: the holes of a sparse member are never expanded, whatever size it
// claims.
class walk_data {
 public:
  // Passes the data to take in pieces, in order, a hole as at most hole_max
  // zero bytes (for a reader to which a longer run of zeros means the same),
  // until the end or until take returns false. False when the data cannot be
  // read (damaged, cut short, or the expansion bound reached).
  bool pass(std::size_t hole_max, const std::function<bool(const char* bytes, std::size_t size)>& take);

 private:
  friend struct walk_state;
  walk_data(archive* a, walk_state& state) : a_(a), state_(state) {}
  archive* a_;
  walk_state& state_;
};

// An archive that expands from compressed bytes is read up to
// max(kExpandFloor, kExpandRatio x its size); past that the walk stops with
// an error that says so. The zeros that the holes of digested members stand
// for are hashed up to the same bound, for the whole walk.
constexpr int64_t kExpandFloor = int64_t{1} << 30;
constexpr int64_t kExpandRatio = 200;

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
