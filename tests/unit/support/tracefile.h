// A temporary installation directory whose trace file receives what the
// library traces, for unit tests that read the lines back; and the names of a
// directory in the order the product's listing hands them out.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

class TraceFile {
 public:
  // Creates the directory, makes it the installation directory and opens the
  // trace log in shared mode for program (its settings are named after it in
  // upper case). Once per test program.
  ::testing::AssertionResult open(const char* program);
  // Removes the directory with its trace files.
  void remove();
  // The .lg1 file the lines go to.
  std::string path() const;
  // What is written from here on counts as new.
  void mark();
  std::string new_text() const;
  std::vector<std::string> new_lines() const;
  // Number of new lines of the module and call site (the eight digits after
  // the level letter) that hold the text.
  int count(int module, int site, const std::string& text) const;

 private:
  std::string install_;
  std::string program_;
  std::size_t mark_ = 0;
};

// Entry names of a directory in listing order, "." and ".." left out.
std::vector<std::string> listing_names(const std::string& path);
