// The disk and mount-point report (diskinfo.txt): one row per volume with
// root, label, file system, total and free bytes, then its mount points.
#pragma once

#include <windows.h>

#include <cstdio>

// Writes the report to path (CR LF line ends). -1 when every volume was
// described; 0 when the file cannot be created or its header written
// (message on standard output), or the volume list cannot be made.
int write_disk_info(const char* path);

// Writes the row and mount-point lines of the volume at root ("c:\").
// Problems are written into the report as text.
void write_volume_info(FILE* out, const char* root);

// Writes the two lines of the mount point in name and advances the search
// into name (size bytes). FindNextVolumeMountPointA's result.
BOOL write_mount_point(FILE* out, HANDLE search, char* name, DWORD size, const char* root);

// The volume calls the report makes, the system's by default; tests may
// point them at functions of their own.
struct diskinfo_calls {
  BOOL(WINAPI* volume_information)(LPCSTR, LPSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPSTR, DWORD);
  BOOL(WINAPI* disk_free_space)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  HANDLE(WINAPI* first_mount_point)(LPCSTR, LPSTR, DWORD);
  BOOL(WINAPI* next_mount_point)(HANDLE, LPSTR, DWORD);
  BOOL(WINAPI* close_mount_point)(HANDLE);
  BOOL(WINAPI* volume_name)(LPCSTR, LPSTR, DWORD);
};
extern diskinfo_calls diskinfo_os;
