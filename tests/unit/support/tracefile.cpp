/*
 * Gives the library a throwaway installation directory, starts its trace log there and reads the
 * log file back as text. open() must come first, since path() is built from the two strings it
 * sets. mark() stores the file's current length; new_text(), new_lines() and count() then build on
 * one another to search what was appended since.
 */
#include "support/tracefile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"
#include "config/installdir.h"
#include "fsutil/dirlist.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

::testing::AssertionResult TraceFile::open(const char* program) {
  program_ = program;
  install_ = winfs::make_temp_dir((program_ + "-install").c_str());
  if (install_.empty()) return ::testing::AssertionFailure() << "no temporary directory";
  toluma_dir = xstrdup(install_.c_str());
  std::string prefix;
  for (char c : program_) prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (log_init(1, program, prefix.c_str(), program, 0, "test") != 0)
    return ::testing::AssertionFailure() << "log_init failed under " << install_;
  return ::testing::AssertionSuccess();
}

void TraceFile::remove() { winfs::remove_tree(install_); }

std::string TraceFile::path() const { return install_ + "\\log\\" + program_ + ".lg1"; }

void TraceFile::mark() { mark_ = winfs::read_file(path()).size(); }

// substr throws when mark_ lies past the end, so the file must not shrink after mark(). A file
// that cannot be read counts as empty.
std::string TraceFile::new_text() const { return winfs::read_file(path()).substr(mark_); }

std::vector<std::string> TraceFile::new_lines() const { return winfs::split_lines(new_text()); }

int TraceFile::count(int module, int site, const std::string& text) const {
  char code[16];
  // Module 5400 and site 0 give "54000000 ", the blank closing the match after the eighth digit.
  std::snprintf(code, sizeof code, "%04d%04d ", module, site);
  int n = 0;
  for (const std::string& line : new_lines())
    if (line.find(code) != std::string::npos && line.find(text) != std::string::npos) n++;
  return n;
}

std::vector<std::string> listing_names(const std::string& path) {
  std::vector<std::string> names;
  dir_listing* d = myopendir(path.c_str());
  while (const char* n = d ? myreaddir(d) : nullptr)
    if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) names.push_back(n);
  myclosedir(d);
  return names;
}
