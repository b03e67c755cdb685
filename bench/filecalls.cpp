// The fewest calls any packer for this platform can make on a tree, as a
// yardstick for tar_dir: list every directory; for every file one open, reads
// until a short one (one read for a file smaller than a piece) and one close;
// the files' bytes copied, concatenated, into the output in whole pieces. No
// archive format, no file status queries.
//   filecalls <output> <source> [piece bytes, default 65536]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> g_in, g_out;
std::size_t g_used = 0;  // bytes of g_out not yet written
HANDLE g_output;

bool flush() {
  DWORD done = 0;
  if (g_used == 0) return true;
  if (!WriteFile(g_output, g_out.data(), static_cast<DWORD>(g_used), &done, nullptr) ||
      done != g_used)
    return false;
  g_used = 0;
  return true;
}

bool append(const unsigned char* data, std::size_t n) {
  while (n > 0) {
    std::size_t take = g_out.size() - g_used < n ? g_out.size() - g_used : n;
    std::memcpy(g_out.data() + g_used, data, take);
    g_used += take;
    data += take;
    n -= take;
    if (g_used == g_out.size() && !flush()) return false;
  }
  return true;
}

bool copy_file(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, g_in.data(), static_cast<DWORD>(g_in.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (!append(g_in.data(), got)) {
      ok = false;
      break;
    }
    if (got < g_in.size()) break;
  }
  CloseHandle(h);
  return ok;
}

bool visit_dir(const std::string& path) {
  std::vector<std::string> files, dirs;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((path + "\\*.*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (std::strcmp(fd.cFileName, ".") == 0 || std::strcmp(fd.cFileName, "..") == 0) continue;
    (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? dirs : files).push_back(fd.cFileName);
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  for (const std::string& n : files)
    if (!copy_file(path + "/" + n)) return false;
  for (const std::string& n : dirs)
    if (!visit_dir(path + "/" + n)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::printf("usage: filecalls <output> <source> [piece bytes]\n");
    return 2;
  }
  long piece = argc == 4 ? std::atol(argv[3]) : 65536;
  if (piece < 512 || piece > (64L << 20)) {
    std::printf("piece must be 512 bytes to 64 MiB\n");
    return 2;
  }
  g_in.resize(static_cast<std::size_t>(piece));
  g_out.resize(static_cast<std::size_t>(piece));
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  g_output = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD attributes = GetFileAttributesA(argv[2]);
  bool ok = g_output != INVALID_HANDLE_VALUE && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY ? visit_dir(argv[2]) : copy_file(argv[2])) &&
            flush();
  if (g_output != INVALID_HANDLE_VALUE) CloseHandle(g_output);
  QueryPerformanceCounter(&t1);
  std::printf("filecalls %s seconds=%.3f\n", ok ? "ok" : "FAILED",
              static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart));
  return ok ? 0 : 1;
}
