#include "config/installdir.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "trace/tracelog.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Toluma\\Toluma\\5.0";

// Works on the real registry of the Wine prefix, in both of its views: each
// test starts without the product's key, without TOLUMA_DIR and without a
// directory found earlier, and leaves them so.
class InstallDir : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_key();
    _putenv("TOLUMA_DIR=");
    toluma_dir = nullptr;
  }
  void TearDown() override {
    remove_key();
    _putenv("TOLUMA_DIR=");
  }
  static void remove_key() {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKey, view, 0);
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Toluma\\Toluma", view, 0);
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Toluma", view, 0);
    }
  }
  // Writes PATH into the program's own view, or into another (as a 32-bit
  // installer writes it on 64-bit Windows).
  static void set_registry_path(const std::string& value, REGSAM view = 0) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "PATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(InstallDir, EnvironmentWinsAndRegistryIsNotRead) {
  set_registry_path("D:\\FromRegistry");
  _putenv("TOLUMA_DIR=C:\\Toluma");
  ASSERT_EQ(find_install_dir(), -1);
  EXPECT_STREQ(toluma_dir, "C:\\Toluma");
  EXPECT_STREQ(toluma_dir_source, "environment");
}

TEST_F(InstallDir, RegistryValueIsUsedAndPutIntoTheEnvironment) {
  set_registry_path("C:\\Program Files\\Toluma\\5.0");
  ASSERT_EQ(find_install_dir(), -1);
  EXPECT_STREQ(toluma_dir, "C:\\Program Files\\Toluma\\5.0");
  EXPECT_STREQ(toluma_dir_source, "registry");
  ASSERT_NE(std::getenv("TOLUMA_DIR"), nullptr);
  EXPECT_STREQ(std::getenv("TOLUMA_DIR"), "C:\\Program Files\\Toluma\\5.0");

  // A second call finds it in the environment, as a fresh copy.
  char* first = toluma_dir;
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
  ASSERT_EQ(find_install_dir(), -1);
  EXPECT_NE(toluma_dir, first);
  EXPECT_STREQ(toluma_dir, "C:\\Program Files\\Toluma\\5.0");
}

// A relative directory means the place it names from the working directory
// at start-up, whatever the working directory is later.
TEST_F(InstallDir, RelativeDirectoryIsMadeAbsoluteOnce) {
  char cwd[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
  std::string base = cwd;
  if (base.back() != '\\') base += '\\';
  _putenv("TOLUMA_DIR=toluma");
  ASSERT_EQ(find_install_dir(), -1);
  EXPECT_EQ(std::string(toluma_dir), base + "toluma");
  ASSERT_NE(std::getenv("TOLUMA_DIR"), nullptr);
  EXPECT_EQ(std::string(std::getenv("TOLUMA_DIR")), base + "toluma");

  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(find_install_dir(), -1);
  SetCurrentDirectoryA(cwd);
  EXPECT_EQ(std::string(toluma_dir), base + "toluma");
}

TEST_F(InstallDir, NeitherEnvironmentNorRegistryFails) {
  log_errloc = 0;
  EXPECT_EQ(find_install_dir(), 0);
  EXPECT_EQ(log_errloc, 61);
  EXPECT_EQ(std::getenv("TOLUMA_DIR"), nullptr);
}

TEST_F(InstallDir, RegistryValueLengthLimit) {
  std::string longest = "C:\\" + std::string(250, 'd');  // 253 characters
  set_registry_path(longest);
  ASSERT_EQ(find_install_dir(), -1);
  EXPECT_EQ(std::string(toluma_dir), longest);

  _putenv("TOLUMA_DIR=");
  set_registry_path(longest + "x");
  log_errloc = 0;
  EXPECT_EQ(find_install_dir(), 0);
  EXPECT_EQ(log_errloc, 88);
}

// The program's own view first, then the 32-bit view; a second call, which
// finds in TOLUMA_DIR what the first put there, keeps the first's source.
TEST_F(InstallDir, EitherRegistryViewGivesTheDirectoryAndNamesItself) {
  struct Case {
    const char* name;
    const char* own_view;     // PATH in the program's own view, or null
    const char* other_view;   // PATH in the 32-bit view, or null
    const char* directory;
    const char* view;
  } cases[] = {
      {"32-bit view only", nullptr, "C:\\Program Files (x86)\\Toluma", "C:\\Program Files (x86)\\Toluma",
       "32-bit"},
      {"64-bit view only", "C:\\Program Files\\Toluma", nullptr, "C:\\Program Files\\Toluma", "64-bit"},
      {"both: the own view wins", "C:\\Own", "C:\\Other", "C:\\Own", "64-bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.own_view != nullptr) set_registry_path(c.own_view);
    if (c.other_view != nullptr) set_registry_path(c.other_view, KEY_WOW64_32KEY);
    ASSERT_EQ(find_install_dir(), -1);
    EXPECT_STREQ(toluma_dir, c.directory);
    EXPECT_STREQ(toluma_dir_source, "registry");
    EXPECT_STREQ(toluma_dir_registry_view, c.view);

    remove_key();
    ASSERT_EQ(find_install_dir(), -1);
    EXPECT_STREQ(toluma_dir, c.directory);
    EXPECT_STREQ(toluma_dir_source, "registry");
    EXPECT_STREQ(toluma_dir_registry_view, c.view);
  }
  // A variable set by the user is the environment's, with no view.
  _putenv("TOLUMA_DIR=C:\\User");
  ASSERT_EQ(find_install_dir(), -1);
  EXPECT_STREQ(toluma_dir_source, "environment");
  EXPECT_EQ(toluma_dir_registry_view, nullptr);
}

TEST_F(InstallDir, RegistryReaderReportsMissingValue) {
  char dest[1025];
  log_errloc = 0;
  EXPECT_EQ(GetQmxRegistryValue("PATH", dest), 0);
  EXPECT_EQ(log_errloc, 151);
  set_registry_path("C:\\x");
  EXPECT_EQ(GetQmxRegistryValue("NOSUCH", dest), 0);
  EXPECT_EQ(log_errloc, 159);
  EXPECT_EQ(GetQmxRegistryValue("path", dest), 1);  // value names ignore case
  EXPECT_STREQ(dest, "C:\\x");

  // The key in the 32-bit view only, without the value: its own view's
  // failure is the one kept.
  remove_key();
  set_registry_path("C:\\y", KEY_WOW64_32KEY);
  EXPECT_EQ(GetQmxRegistryValue("NOSUCH", dest), 0);
  EXPECT_EQ(log_errloc, 151);
}

}  // namespace
