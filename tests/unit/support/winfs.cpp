/*
 * Makes, fills, reads and clears away real files and directories for tests. Failures show as an
 * empty or false result, and remove_tree passes over them silently. The only state kept between
 * calls is a counter for directory names. remove_tree works depth first on top of list_names,
 * while the other functions stand alone.
 */
#include "support/winfs.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace winfs {

std::string make_temp_dir(const char* tag) {
  char base[MAX_PATH];
  DWORD n = GetTempPathA(sizeof base, base);
  // GetTempPathA returns the needed size when the buffer is too small, and base then holds no
  // usable path.
  if (n == 0 || n >= sizeof base) return {};
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char path[MAX_PATH];
    // Tag "tar-stream" in process 1234 gives tar-stream-1234-0, then tar-stream-1234-1. A name
    // that is already taken is stepped over, while another error ends the search.
    int len = std::snprintf(path, sizeof path, "%s%s-%lu-%u", base, tag,
                            static_cast<unsigned long>(GetCurrentProcessId()), counter++);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path) return {};
    if (CreateDirectoryA(path, nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

bool write_file(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // With no bytes WriteFile is skipped and written stays 0, which equals the size, so an empty
  // file counts as success.
  BOOL ok = bytes.empty() ||
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

std::string read_file(const std::string& path) {
  // Sharing writes lets a file be read while another handle still has it open for writing.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_dir(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool make_dir(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

std::vector<std::string> list_names(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = fd.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

void remove_tree(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // A read-only attribute would make the delete calls below fail.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    // RemoveDirectoryA takes only an empty directory, so the children go first.
    for (const auto& name : list_names(path)) remove_tree(path + "\\" + name);
    RemoveDirectoryA(path.c_str());
  } else {
    DeleteFileA(path.c_str());
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // "a\n\nb" gives "a", an empty line and "b"; a final newline adds no further line.
    start = end + 1;
  }
  return lines;
}

}  // namespace winfs
