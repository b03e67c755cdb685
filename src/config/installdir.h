// The installation directory: TOLUMA_DIR, or the product's registry key.
#pragma once

// The installation directory exactly as found; null until found.
extern char* toluma_dir;

// Sets toluma_dir from TOLUMA_DIR (when set and not empty) or from the
// registry value PATH of HKLM\SOFTWARE\Toluma\Toluma\5.0, which is then put
// into the environment as TOLUMA_DIR. -1 when set, 0 on failure.
int find_install_dir();

// Reads a value of the product's registry key as text into dest, which has
// room for 1025 bytes. 1 when read, 0 otherwise.
int GetQmxRegistryValue(const char* name, char* dest);
