// File-system helpers for unit tests that work on real directories under
// Wine: fresh temporary directories and small file fixtures, through the
// Win32 A functions only (independent of the product's own fsutil code).
#pragma once

#include <string>
#include <vector>

namespace winfs {

// A new empty directory under the Windows temporary directory, named after
// tag; Windows path without a trailing backslash.
std::string make_temp_dir(const char* tag);

// Creates or truncates path with exactly these bytes; false on failure.
bool write_file(const std::string& path, const std::string& bytes);

// The bytes of path; empty when it cannot be read.
std::string read_file(const std::string& path);

bool exists(const std::string& path);
bool is_dir(const std::string& path);
bool make_dir(const std::string& path);

// Removes path and everything below it, clearing attributes first. Best
// effort: for test clean-up.
void remove_tree(const std::string& path);

// Names of the entries of a directory, "." and ".." excluded, sorted.
std::vector<std::string> list_names(const std::string& dir);

// Lines of text (LF or CR LF ends, ends removed).
std::vector<std::string> split_lines(const std::string& text);

}  // namespace winfs
