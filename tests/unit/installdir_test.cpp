#include "config/installdir.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "trace/tracelog.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Toluma\\Toluma\\5.0";

// Works on the real registry of the Wine prefix: each test starts without
// the product's key and without TOLUMA_DIR, and leaves them so.
class InstallDir : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_key();
    _putenv("TOLUMA_DIR=");
  }
  void TearDown() override {
    remove_key();
    _putenv("TOLUMA_DIR=");
  }
  static void remove_key() {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Toluma\\Toluma");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Toluma");
  }
  static void set_registry_path(const std::string& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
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
}

}  // namespace
