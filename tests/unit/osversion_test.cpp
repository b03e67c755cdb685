// The OS description composed from given version records.
#include "probes/osversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One row of the table: the fields put into the version record, the two other inputs of
// compose_os_version and the text it must give. Rows are initialised by position, so a field added
// or moved here shifts the values of all of them.
struct Case {
  const char* name;
  DWORD platform, major, minor, build;
  const char* csd;
  WORD suite;
  BYTE product_type;
  bool extended;
  const char* registry_type;  // used when not extended; null: value not read
  const char* expected;
};

constexpr DWORD NT = VER_PLATFORM_WIN32_NT;
constexpr DWORD W95 = VER_PLATFORM_WIN32_WINDOWS;

// The tests below take rows 0 and 4 by index, so new rows belong after these. The blanks around
// the service pack text are written even when it is empty, which leaves two blanks before
// "(Build". Suite bits are tried in a fixed order: 0x0082 holds 0x0080 and 0x0002 and gives
// DataCenter, 0x0402 holds 0x0002 and gives Enterprise, while Web Server needs the whole mask to
// equal 0x0400. Only the low 16 bits of the build number count: 0x12340A28 becomes 0x0A28, which
// is 2600.
const Case kCases[] = {
    // Extended record: edition from product type and suite mask.
    {"win7 workstation", NT, 6, 1, 7601, "Service Pack 1", 0, 1, true, nullptr,
     "Professional Service Pack 1 (Build 7601)"},
    {"xp professional", NT, 5, 1, 2600, "Service Pack 3", 0x0100, 1, true, nullptr,
     "Microsoft Windows XP Professional Service Pack 3 (Build 2600)"},
    {"xp home", NT, 5, 1, 2600, "Service Pack 3", 0x0300, 1, true, nullptr,
     "Microsoft Windows XP Home Edition Service Pack 3 (Build 2600)"},
    {"2000 server, empty csd", NT, 5, 0, 2195, "", 0, 3, true, nullptr,
     "Microsoft Windows 2000 Server  (Build 2195)"},
    {"2003 enterprise", NT, 5, 2, 3790, "Service Pack 2", 0x0002, 3, true, nullptr,
     "Microsoft Windows Server 2003 family Enterprise Server Service Pack 2 (Build 3790)"},
    {"enterprise bit before web equality", NT, 5, 2, 3790, "", 0x0402, 3, true, nullptr,
     "Microsoft Windows Server 2003 family Enterprise Server  (Build 3790)"},
    {"web server is exact 0x0400", NT, 5, 2, 3790, "", 0x0400, 3, true, nullptr,
     "Microsoft Windows Server 2003 family Web Server  (Build 3790)"},
    {"web bit with others is plain server", NT, 5, 2, 3790, "", 0x0500, 3, true, nullptr,
     "Microsoft Windows Server 2003 family Server  (Build 3790)"},
    {"datacenter first", NT, 5, 2, 3790, "", 0x0082, 3, true, nullptr,
     "Microsoft Windows Server 2003 family DataCenter Server  (Build 3790)"},
    {"5.1 server has .NET line", NT, 5, 1, 3790, "SP1", 0, 3, true, nullptr,
     "Microsoft Windows XP Microsoft Windows .NET Server SP1 (Build 3790)"},
    {"domain controller: no edition", NT, 5, 0, 2195, "Service Pack 4", 0, 2, true, nullptr,
     "Microsoft Windows 2000 Service Pack 4 (Build 2195)"},
    {"unknown 5.x minor", NT, 5, 3, 100, "x", 0, 1, true, nullptr, "Professional x (Build 100)"},
    {"NT4 advanced server, line feed", NT, 4, 0, 1381, "Service Pack 6a", 0x0002, 3, true,
     nullptr, "Microsoft Windows NT Advanced Server version 4.0 Service Pack 6a (Build 1381)\n"},
    {"NT4 empty csd", NT, 4, 0, 1381, "", 0, 3, true, nullptr,
     "Microsoft Windows NT Server version 4.0  (Build 1381)\n"},
    {"NT 3.51", NT, 3, 51, 1057, "Service Pack 5", 0, 1, true, nullptr,
     "Microsoft Windows NT Professional version 3.51 Service Pack 5 (Build 1057)\n"},
    {"build masked to 16 bits", NT, 5, 1, 0x12340A28, "", 0, 1, true, nullptr,
     "Microsoft Windows XP Professional  (Build 2600)"},
    {"build 0xFFFF unsigned", NT, 5, 1, 0xFFFFFFFF, "", 0, 1, true, nullptr,
     "Microsoft Windows XP Professional  (Build 65535)"},
    // Basic record only: edition from the registry's product type.
    {"registry WinNT any case", NT, 4, 0, 1381, "Service Pack 6", 0, 0, false, "wInNt",
     "Microsoft Windows NT Professional version 4.0 Service Pack 6 (Build 1381)\n"},
    {"registry LanmanNT", NT, 4, 0, 1381, "Service Pack 6", 0, 0, false, "LanmanNT",
     "Microsoft Windows NT Server version 4.0 Service Pack 6 (Build 1381)\n"},
    {"registry ServerNT", NT, 4, 0, 1381, "Service Pack 6", 0, 0, false, "SERVERNT",
     "Microsoft Windows NT Advanced Server version 4.0 Service Pack 6 (Build 1381)\n"},
    {"registry unknown word", NT, 4, 0, 1381, "", 0, 0, false, "WINNT2", 
     "Microsoft Windows NT version 4.0  (Build 1381)\n"},
    {"registry not read", NT, 5, 0, 2195, "", 0, 3, false, nullptr,
     "Microsoft Windows 2000  (Build 2195)"},
    {"record fields ignored without extended call", NT, 5, 1, 2600, "", 0x0200, 1, false,
     nullptr, "Microsoft Windows XP  (Build 2600)"},
    // 95 family: release marks from the second character, no build line.
    {"95", W95, 4, 0, 950, "", 0, 0, true, nullptr, "Microsoft Windows 95 "},
    {"95 OSR2 C", W95, 4, 0, 1111, " C ", 0, 0, true, nullptr, "Microsoft Windows 95 OSR2 "},
    {"95 OSR2 B", W95, 4, 0, 1111, " B", 0, 0, true, nullptr, "Microsoft Windows 95 OSR2 "},
    {"95 mark in first character only", W95, 4, 0, 1111, "C", 0, 0, true, nullptr,
     "Microsoft Windows 95 "},
    {"98", W95, 4, 10, 1998, "", 0, 0, true, nullptr, "Microsoft Windows 98 "},
    {"98 SE", W95, 4, 10, 2222, " A ", 0, 0, true, nullptr, "Microsoft Windows 98 SE "},
    {"Me", W95, 4, 90, 3000, " ", 0, 0, true, nullptr, "Microsoft Windows Millennium Edition "},
    {"95 family unknown minor", W95, 4, 20, 1, "", 0, 0, true, nullptr, ""},
    {"95 family major 5", W95, 5, 0, 1, "", 0, 0, true, nullptr, ""},
    {"win32s platform", 0, 3, 10, 0, "Win32s 1.3", 0, 0, true, nullptr, ""},
};

// Builds the record that a row describes. The fields a row doesn't give stay zero, so no result
// depends on what was on the stack.
OSVERSIONINFOEXA record(const Case& c) {
  OSVERSIONINFOEXA v;
  std::memset(&v, 0, sizeof v);
  // The size is that of the extended structure, as a caller of GetVersionEx would set it; the
  // table varies the separate extended flag instead, so one kind of record serves for both cases.
  v.dwOSVersionInfoSize = sizeof v;
  v.dwPlatformId = c.platform;
  v.dwMajorVersion = c.major;
  v.dwMinorVersion = c.minor;
  v.dwBuildNumber = c.build;
  // The field holds 128 characters, so a longer row text would be cut to 127 and still be
  // terminated.
  std::snprintf(v.szCSDVersion, sizeof v.szCSDVersion, "%s", c.csd);
  v.wSuiteMask = c.suite;
  v.wProductType = c.product_type;
  return v;
}

TEST(ComposeOsVersion, EveryRowOfTheTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char text[1024];
    // A zeroed buffer would let the rows that expect empty text pass even if nothing was written.
    // With the filler, both the text and its terminator must come from the call.
    std::memset(text, 'x', sizeof text);
    // The result is 1 for the rows with empty text too: a platform or version without a
    // description is not a failure.
    EXPECT_EQ(1, compose_os_version(record(c), c.extended, c.registry_type, text, sizeof text));
    EXPECT_EQ(std::string(c.expected), text);
  }
}

TEST(ComposeOsVersion, UnterminatedServicePackTextIsBounded) {
  // Row 0 is version 6.1, which has no product name, so the expected text starts at the edition.
  OSVERSIONINFOEXA v = record(kCases[0]);
  std::memset(v.szCSDVersion, 'S', sizeof v.szCSDVersion);  // no terminator
  char text[1024];
  ASSERT_EQ(1, compose_os_version(v, true, nullptr, text, sizeof text));
  // All 128 characters of the field appear, and the build part follows directly after them.
  EXPECT_EQ("Professional " + std::string(128, 'S') + " (Build 7601)", text);
}

TEST(ComposeOsVersion, TextThatWouldNotFitIsRefusedNotCut) {
  const Case& c = kCases[4];  // 82 characters
  // The length is without the terminator, so a buffer of len bytes is one too small and len + 1 is
  // the smallest that works.
  const size_t len = std::strlen(c.expected);
  char text[128];
  EXPECT_EQ(0, compose_os_version(record(c), true, nullptr, text, len));
  // The refused call still leaves a terminated, empty string, so the buffer can be read whatever
  // the result.
  EXPECT_STREQ("", text);
  EXPECT_EQ(1, compose_os_version(record(c), true, nullptr, text, len + 1));
  EXPECT_STREQ(c.expected, text);
}

}  // namespace
