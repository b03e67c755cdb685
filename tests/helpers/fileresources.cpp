// Test helper: prints the resources of the executable named by its argument
// as Windows reads them for the file's properties: the fixed file and product
// versions, then one "name<TAB>value" line for each text of the version
// resource, then "Manifest" and the embedded application manifest as it is.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

constexpr const char* TEXT_NAMES[] = {"CompanyName",     "FileDescription", "FileVersion",
                                      "InternalName",    "LegalCopyright",  "OriginalFilename",
                                      "ProductName",     "ProductVersion"};

void print_version(const char* what, DWORD high, DWORD low) {
  std::printf("%s\t%u.%u.%u.%u\n", what, static_cast<unsigned>(HIWORD(high)),
              static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)),
              static_cast<unsigned>(LOWORD(low)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) {
    std::printf("no version resource: %lu\n", GetLastError());
    return 1;
  }
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(argv[1], 0, size, info.data())) return 1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
  print_version("FixedFileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  print_version("FixedProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  for (const char* name : TEXT_NAMES) {
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\040904b0\\%s", name);
    char* value = nullptr;
    if (VerQueryValueA(info.data(), query, reinterpret_cast<void**>(&value), &length))
      std::printf("%s\t%s\n", name, value);
  }

  HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : nullptr;
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  if (loaded == nullptr) {
    std::printf("no manifest: %lu\n", GetLastError());
    return 1;
  }
  std::printf("Manifest\n");
  std::fwrite(LockResource(loaded), 1, SizeofResource(module, found), stdout);
  return 0;
}
