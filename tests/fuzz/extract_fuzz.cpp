// tolinspect's extraction over arbitrary archive bytes: the input, written to
// a scratch folder of its own, is extracted into a directory two levels
// below that folder. Afterwards nothing but the input and those two levels
// lies outside the directory, and a refused archive left no directory; then
// the folder is removed for the next input.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "inspect/archive/extract.h"
#include "support/scratch.h"

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// Removes the tree at path, never following a link.
void remove_tree(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) std::abort();
}

// What listing collects: every path below top, relative to it, without
// descending into skip (nftw's callback takes no argument of its own).
struct listing_state {
  std::set<std::string> listed;
  std::string top, skip;
};
listing_state g_listing;

int list_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::string p = path;
  if (p == g_listing.top) return FTW_CONTINUE;
  g_listing.listed.insert(p.substr(g_listing.top.size() + 1));
  return p == g_listing.skip ? FTW_SKIP_SUBTREE : FTW_CONTINUE;
}

std::set<std::string> listing(const std::string& top, const std::string& skip) {
  g_listing = listing_state{{}, top, skip};
  if (nftw(top.c_str(), list_entry, 16, FTW_PHYS | FTW_ACTIONRETVAL) != 0) std::abort();
  return g_listing.listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string top = scratch_path("extract_fuzz");
  remove_tree(top);
  if (mkdir(top.c_str(), 0755) != 0 || mkdir((top + "/a").c_str(), 0755) != 0 ||
      mkdir((top + "/a/b").c_str(), 0755) != 0)
    std::abort();
  const std::string archive = top + "/input.tar";
  const std::string dir = top + "/a/b/out";
  write_scratch(archive, data, size);
  walk_source source;
  source.path = archive.c_str();
  extract_result result = extract_archive(source, dir);
  struct stat st {};
  bool dir_left = lstat(dir.c_str(), &st) == 0;
  if (!result.ok && dir_left) std::abort();  // refused, yet something was written
  std::set<std::string> expected = {"a", "a/b", "input.tar"};
  if (dir_left) expected.insert("a/b/out");
  if (listing(top, dir) != expected) std::abort();  // written outside the directory
  remove_tree(top);
  return 0;
}
