// Test helper: prints, for each drive in the order GetLogicalDriveStringsA
// gives them, one line of tab-separated fields: root, label, file-system
// name, file-system flags in hexadecimal, whether GetDiskFreeSpaceExA
// succeeded (1/0), total bytes and free bytes.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main() {
  char drives[1024] = {};
  DWORD n = GetLogicalDriveStringsA(sizeof drives, drives);
  if (n == 0 || n > sizeof drives) {
    printf("GetLogicalDriveStringsA failed: %lu\n", static_cast<unsigned long>(n));
    return 1;
  }
  for (const char* root = drives; *root != '\0'; root += std::strlen(root) + 1) {
    char label[1024] = "";
    char fs[1024] = "";
    DWORD flags = 0;
    GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, &flags, fs, sizeof fs);
    ULARGE_INTEGER avail{}, total{}, free_bytes{};
    BOOL ok = GetDiskFreeSpaceExA(root, &avail, &total, &free_bytes);
    printf("%s\t%s\t%s\t%lx\t%d\t%llu\t%llu\n", root, label, fs, static_cast<unsigned long>(flags),
           ok ? 1 : 0, static_cast<unsigned long long>(total.QuadPart),
           static_cast<unsigned long long>(free_bytes.QuadPart));
  }
  return 0;
}
