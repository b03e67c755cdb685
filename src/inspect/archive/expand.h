// The outer archive's tar reader over a file or bytes in memory, plain or
// compressed. A compressed archive is expanded by one libarchive reader per
// layer of compression, each given exactly the filter its leading bytes call
// for (never libarchive's own guessing, which follows a stream that expands
// to itself without end), and every byte a layer gives out is counted before
// the next reader sees it: the expansion bound holds from the first byte,
// also while libarchive opens the archive and looks for its format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct archive;
struct expand_chain;

class expand_reader {
 public:
  expand_reader();
  ~expand_reader();
  expand_reader(const expand_reader&) = delete;
  expand_reader& operator=(const expand_reader&) = delete;

  // Opens the tar reader over the file at path, else over size bytes at
  // data; each layer may give out at most bound bytes. False with error set
  // when it cannot be opened (error then tells of the bound when that was
  // reached).
  bool open(const char* path, const void* data, std::size_t size, int64_t bound, std::string& error);

  archive* tar() const;     // the tar reader, null before open
  bool compressed() const;  // at least one layer of compression
  bool stopped() const;     // a layer reached the bound
  int64_t consumed() const;  // bytes of the file or memory read so far
  int64_t expanded() const;  // the most bytes one layer gave out

 private:
  std::unique_ptr<expand_chain> chain_;
};

// At most this many layers are expanded (an archive compressed twice, as
// "x.tar.gz.gz"); the bytes under them go to the tar reader as they are.
constexpr int kExpandLayers = 3;
