// The least a packer must ask of the system for a tree, as a yardstick for
// tar_dir: list every directory; open, query (GetFileInformationByHandle) and
// close every entry; open, read whole and close every file; write as many
// bytes as the archive holds in pieces of 65535. No archive format.
//   filecalls <output> <source>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD PIECE = 65535;
unsigned char g_buf[PIECE];
unsigned long long g_pending = 0;  // bytes owed to the output
HANDLE g_out;

bool flush_pieces(bool all) {
  static unsigned char zeros[PIECE];
  while (g_pending >= PIECE || (all && g_pending > 0)) {
    DWORD n = g_pending >= PIECE ? PIECE : static_cast<DWORD>(g_pending);
    DWORD done = 0;
    if (!WriteFile(g_out, zeros, n, &done, nullptr) || done != n) return false;
    g_pending -= n;
  }
  return true;
}

HANDLE open_read(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool visit(const std::string& path) {
  HANDLE h = open_read(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  g_pending += 512;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((path + "\\*.*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
      if (std::strcmp(fd.cFileName, ".") != 0 && std::strcmp(fd.cFileName, "..") != 0)
        names.push_back(fd.cFileName);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    for (const std::string& n : names)
      if (!visit(path + "/" + n)) return false;
    return flush_pieces(false);
  }
  h = open_read(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  unsigned long long total = 0;
  while (ReadFile(h, g_buf, PIECE / 512 * 512, &got, nullptr) && got > 0) total += got;
  CloseHandle(h);
  g_pending += (total + 511) / 512 * 512;
  return flush_pieces(false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: filecalls <output> <source>\n");
    return 2;
  }
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  g_out = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                      FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool ok = g_out != INVALID_HANDLE_VALUE && visit(argv[2]) && flush_pieces(true);
  if (g_out != INVALID_HANDLE_VALUE) CloseHandle(g_out);
  QueryPerformanceCounter(&t1);
  std::printf("filecalls %s seconds=%.3f\n", ok ? "ok" : "FAILED",
              static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart));
  return ok ? 0 : 1;
}
