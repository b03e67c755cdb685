// The installation directory: TOLUMA_DIR, or the product's registry key.
#pragma once

// The installation directory as found, made absolute; null until found.
extern char* toluma_dir;
// Where toluma_dir came from: "environment" or "registry"; null until found.
extern const char* toluma_dir_source;
// The registry view that gave toluma_dir ("64-bit" or "32-bit"); null unless
// it came from the registry.
extern const char* toluma_dir_registry_view;

// Sets toluma_dir from TOLUMA_DIR (when set and not empty) or from the
// registry value PATH of HKLM\SOFTWARE\Toluma\Toluma\5.0, made absolute
// against the working directory. The absolute form is put into the
// environment as TOLUMA_DIR when it came from the registry or differs from
// the variable. A later call that finds there the directory an earlier call
// found keeps that call's source. -1 when set, 0 on failure (log_errloc 60 or 90 memory, 61 no
// value, 88 registry value too long, 92 not made absolute, 94 memory).
int find_install_dir();

// Reads a value of the product's registry key as text into dest, which has
// room for 1025 bytes: from the program's own registry view, else from the
// 32-bit view. 1 when read, 0 otherwise.
int GetQmxRegistryValue(const char* name, char* dest);
