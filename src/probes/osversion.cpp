// Operating-system description from the version record.
#include "probes/osversion.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Appends to a fixed text; once something does not fit, every later append is
// refused and the composition reports failure.
class Text {
 public:
  // With a size of 0 the buffer is never touched and the text counts as failed from the start.
  Text(char* buf, std::size_t size) : buf_(buf), size_(size) {
    if (size_ > 0) buf_[0] = '\0';
    ok_ = size_ > 0;
  }

  void add(const char* piece) { addf("%s", piece); }

  // The format attribute counts the hidden object pointer as argument 1, hence 2 and 3.
  __attribute__((format(printf, 2, 3))) void addf(const char* pattern, ...) {
    if (!ok_) return;
    std::size_t used = std::strlen(buf_);
    va_list args;
    va_start(args, pattern);
    int n = std::vsnprintf(buf_ + used, size_ - used, pattern, args);
    va_end(args);
    // vsnprintf returns the length without the terminator, so equality is already too long: with
    // 10 bytes left, 9 characters fit and 10 do not.
    if (n < 0 || static_cast<std::size_t>(n) >= size_ - used) {
      // Clearing ok_ matters as much as emptying the buffer: without it a later, shorter piece
      // would start a new text in the emptied buffer and look like a success.
      ok_ = false;
      buf_[0] = '\0';
    }
  }

  int result() const { return ok_ ? 1 : 0; }

 private:
  char* buf_;
  std::size_t size_;
  bool ok_;
};

constexpr DWORD kPlatform95 = 1;
constexpr DWORD kPlatformNT = 2;

constexpr WORD kSuitePersonal = 0x0200;
constexpr WORD kSuiteDatacenter = 0x0080;
constexpr WORD kSuiteEnterprise = 0x0002;
constexpr WORD kSuiteWebOnly = 0x0400;  // compared for equality, not as a bit

constexpr BYTE kWorkstation = 1;
constexpr BYTE kServer = 3;

// szCSDVersion is 128 bytes and may lack its terminator.
constexpr int kCsdMax = sizeof(OSVERSIONINFOA::szCSDVersion);

// Tells the releases apart by minor version, and their revisions by the second character of the
// service-pack text: minor version 0 with " B" gives "Microsoft Windows 95 OSR2 ".
void describe_95_family(const OSVERSIONINFOEXA& v, Text& text) {
  if (v.dwMajorVersion != 4) return;
  switch (v.dwMinorVersion) {
    case 0:
      text.add("Microsoft Windows 95 ");
      if (v.szCSDVersion[1] == 'C' || v.szCSDVersion[1] == 'B') text.add("OSR2 ");
      break;
    case 10:
      text.add("Microsoft Windows 98 ");
      if (v.szCSDVersion[1] == 'A') text.add("SE ");
      break;
    case 90:
      text.add("Microsoft Windows Millennium Edition ");
      break;
    default:
      break;
  }
}

// Versions above 5.2 add nothing here, so their text begins with the edition.
void add_family(const OSVERSIONINFOEXA& v, Text& text) {
  if (v.dwMajorVersion <= 4) {
    text.add("Microsoft Windows NT ");
  } else if (v.dwMajorVersion == 5) {
    switch (v.dwMinorVersion) {
      case 0: text.add("Microsoft Windows 2000 "); break;
      case 1: text.add("Microsoft Windows XP "); break;
      case 2: text.add("Microsoft Windows Server 2003 family "); break;
      default: break;
    }
  }
}

void add_edition_from_record(const OSVERSIONINFOEXA& v, Text& text) {
  if (v.wProductType == kWorkstation) {
    text.add((v.wSuiteMask & kSuitePersonal) ? "Home Edition " : "Professional ");
  } else if (v.wProductType == kServer) {
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1) text.add("Microsoft Windows .NET ");
    // The order decides when several bits are set: a mask of 0x0082 holds both the datacenter and
    // the enterprise bit and gives "DataCenter Server ".
    if (v.wSuiteMask & kSuiteDatacenter)
      text.add("DataCenter Server ");
    else if (v.wSuiteMask & kSuiteEnterprise)
      text.add(v.dwMajorVersion == 4 ? "Advanced Server " : "Enterprise Server ");
    else if (v.wSuiteMask == kSuiteWebOnly)
      text.add("Web Server ");
    else
      text.add("Server ");
  }
}

// Used for records without suite and product fields. The comparison ignores case, and a null or
// unlisted type leaves the edition out.
void add_edition_from_registry(const char* product_type, Text& text) {
  if (!product_type) return;
  if (lstrcmpiA(product_type, "WINNT") == 0) text.add("Professional ");
  if (lstrcmpiA(product_type, "LANMANNT") == 0) text.add("Server ");
  if (lstrcmpiA(product_type, "SERVERNT") == 0) text.add("Advanced Server ");
}

void add_build_line(const OSVERSIONINFOEXA& v, Text& text) {
  // Only the low 16 bits are kept: 0x04000A28 would give 2600.
  int build = static_cast<int>(v.dwBuildNumber & 0xFFFF);
  int csd_len = static_cast<int>(strnlen(v.szCSDVersion, kCsdMax));
  char line[1024];
  int n;
  // Version 4.0 with "Service Pack 6" and build 1381 gives "version 4.0 Service Pack 6 (Build
  // 1381)" and a line feed; version 5.1 with "Service Pack 1" and build 2600 gives "Service Pack 1
  // (Build 2600)".
  if (v.dwMajorVersion > 4)
    n = std::snprintf(line, sizeof line, "%.*s (Build %d)", csd_len, v.szCSDVersion, build);
  else
    n = std::snprintf(line, sizeof line, "version %d.%d %.*s (Build %d)\n",
                      static_cast<int>(v.dwMajorVersion), static_cast<int>(v.dwMinorVersion),
                      csd_len, v.szCSDVersion, build);
  // Cannot overflow: a 128-byte service-pack text and four numbers.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof line) text.add(line);
}

// Reads HKLM\...\ProductOptions\ProductType into buf; false when missing.
bool read_product_type(char* buf, DWORD size) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  // On input len is the room in buf, on return the number of bytes stored.
  DWORD len = size - 1;  // room kept for a terminator the value may lack
  LONG rc = RegQueryValueExA(key, "ProductType", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buf), &len);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  // With the caller's 81-byte buffer, a value of 80 bytes gets its zero at index 80, the last one.
  buf[len < size ? len : size - 1] = '\0';
  return true;
}

}  // namespace

// The pieces are appended in reading order, and failure is looked at only at the end, since Text
// refuses appends after the first that did not fit. The 95 family returns early and gets neither
// edition nor build line.
int compose_os_version(const OSVERSIONINFOEXA& v, bool extended, const char* product_type,
                       char* buf, std::size_t size) {
  Text text(buf, size);
  if (v.dwPlatformId == kPlatform95) {
    describe_95_family(v, text);
    return text.result();
  }
  // An unknown platform gives an empty text and still 1, provided size is not 0.
  if (v.dwPlatformId != kPlatformNT) return text.result();

  add_family(v, text);
  if (extended)
    add_edition_from_record(v, text);
  else
    add_edition_from_registry(product_type, text);
  add_build_line(v, text);
  return text.result();
}

int get_os_version(char* text, std::size_t size) {
  if (size > 0) text[0] = '\0';
  OSVERSIONINFOEXA version;
  // The basic call fills only the front of the record; zeroing keeps the suite and product fields
  // defined.
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  // The extended record begins with the same fields as the basic one, so one buffer serves both
  // calls.
  auto* basic = reinterpret_cast<OSVERSIONINFOA*>(&version);
  bool extended = GetVersionExA(basic) != 0;
  if (!extended) {
    // GetVersionExA tells the record's layout by this size, so it must be set again before the
    // second try.
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(basic)) return 0;
  }
  char product_type[81];
  const char* type = nullptr;
  // The registry is read only when the record cannot give the edition itself; type stays null if
  // that fails.
  if (!extended && version.dwPlatformId == kPlatformNT &&
      read_product_type(product_type, sizeof product_type))
    type = product_type;
  return compose_os_version(version, extended, type, text, size);
}
