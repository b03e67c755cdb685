// Extraction of a collection archive into one flat tree: the outer members
// as they are, each inner archive (tolinfo/<name>.tar) unpacked in place
// into tolinfo/<name>/. Every member name is outside input: all are checked
// before anything is written, and nothing is written outside the directory.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/archive/walk.h"

struct extract_result {
  bool ok = false;
  std::string member;  // the member refused, empty when the refusal is not about one
  std::string reason;  // why the archive was refused or the extraction failed
  int64_t files = 0;
  int64_t bytes = 0;
};

// Extracts the archive into dir, which must not exist yet (its parent must)
// or be an empty directory. Refuses, writing nothing, an archive with an
// absolute name, a drive letter, "..", a backslash, a link, a device or other
// special file, a sparse member, names that would collide, an inner member
// outside its archive's directory, damage, or more bytes than the volume
// has free. Files are created new (never through a link); directories and
// files get the modes 0755 and 0644 whatever the archive says.
extract_result extract_archive(const walk_source& source, const std::string& dir);

// Why a member name is refused, empty when it is acceptable; the name is
// also put into its normal form (no "." parts, no trailing slash).
std::string extract_check_name(const std::string& name, std::string& normal);
