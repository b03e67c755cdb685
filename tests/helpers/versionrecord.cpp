// Test helper, built with tolinfo.exe's application manifest: prints the
// extended version record as the running system gives it to such a program,
// and the ANSI code page, on one line of tab-separated fields: major, minor,
// build, platform, product type, suite mask (hexadecimal), ANSI code page and
// the service-pack text.
#include <windows.h>

#include <cstdio>

int main() {
  OSVERSIONINFOEXA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v))) {
    std::printf("GetVersionExA failed: %lu\n", GetLastError());
    return 1;
  }
  std::printf("%lu\t%lu\t%lu\t%lu\t%u\t%x\t%u\t%s\n", v.dwMajorVersion, v.dwMinorVersion,
              v.dwBuildNumber, v.dwPlatformId, static_cast<unsigned>(v.wProductType),
              static_cast<unsigned>(v.wSuiteMask), GetACP(), v.szCSDVersion);
  return 0;
}
