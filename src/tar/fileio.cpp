// File access layer: thin calls over the Windows file services, and the
// conversion of their file information into the file status record.
#include <cerrno>
#include <cstring>

#include "tar/toltar.h"
#include "trace/tracelog.h"

toltar_read_fn toltar_sys_read = ReadFile;
toltar_write_fn toltar_sys_write = WriteFile;

namespace {

constexpr int STAT_MODULE = 72;
constexpr int STAT_SITE = 10;
constexpr std::uint16_t PERMISSIONS = 0666;

// Every file and directory is opened the same way: for reading, shared with
// readers only, sequential, and with backup semantics so a directory opens too.
HANDLE open_for_reading(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FILETIME to_filetime(LARGE_INTEGER t) {
  FILETIME ft;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = static_cast<DWORD>(t.HighPart);
  return ft;
}

// The handle's basic and standard information hold every field the status
// record takes. GetFileInformationByHandle gives the same and also asks the
// volume for its serial number, which the record never uses and which costs
// a slow round trip per file on some systems. The volume serial number and
// the file index stay 0.
BOOL query_information(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    return FALSE;
  }
  std::memset(info, 0, sizeof *info);
  info->dwFileAttributes = basic.FileAttributes;
  info->ftCreationTime = to_filetime(basic.CreationTime);
  info->ftLastAccessTime = to_filetime(basic.LastAccessTime);
  info->ftLastWriteTime = to_filetime(basic.LastWriteTime);
  info->nFileSizeHigh = static_cast<DWORD>(standard.EndOfFile.HighPart);
  info->nFileSizeLow = standard.EndOfFile.LowPart;
  info->nNumberOfLinks = standard.NumberOfLinks;
  return TRUE;
}

}  // namespace

int myopen(const char* path, HANDLE* handle) {
  if (handle == nullptr) {
    log_errloc = 121;
    return 0;
  }
  *handle = open_for_reading(path);
  if (*handle == INVALID_HANDLE_VALUE) {
    log_set_syserr(GetLastError());
    log_errloc = 132;
    return 0;
  }
  return -1;
}

int myread(HANDLE handle, void* buffer, int count) {
  DWORD got = 0;
  if (count < 0) return -1;
  if (!toltar_sys_read(handle, buffer, static_cast<DWORD>(count), &got, nullptr)) {
    log_set_syserr(GetLastError());
    return -1;
  }
  return static_cast<int>(got);
}

int myclose(HANDLE handle) {
  if (!CloseHandle(handle)) {
    log_errloc = 151;
    return 0;
  }
  return -1;
}

int mystat_open(const char* path, tol_stat* st, HANDLE* handle) {
  if (handle != nullptr) *handle = INVALID_HANDLE_VALUE;
  if (path == nullptr || st == nullptr || handle == nullptr) {
    log_errloc = 173;
    return 0;
  }
  if (!myopen(path, handle)) {
    log_errloc = 183;  // errno holds the system error code
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!query_information(*handle, &info)) {
    DWORD err = GetLastError();  // before CloseHandle can change it
    CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
    log_set_syserr(err);
    log_errloc = 187;
    return 0;
  }
  by_handle_information_to_stat(st, &info);
  return -1;
}

int mystat(const char* path, tol_stat* st) {
  HANDLE h;
  if (!mystat_open(path, st, &h)) return 0;
  CloseHandle(h);
  return -1;
}

int myfileid(HANDLE handle, tol_file_id* id) {
  *id = tol_file_id{};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    log_set_syserr(GetLastError());
    return 0;
  }
  id->volume = info.dwVolumeSerialNumber;
  id->index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return -1;
}

int myfileid_path(const char* path, tol_file_id* id) {
  *id = tol_file_id{};
  HANDLE h;
  if (!myopen(path, &h)) return 0;
  int result = myfileid(h, id);
  CloseHandle(h);
  return result;
}

int myfileid_held(const char* path, tol_file_id* id) {
  *id = tol_file_id{};
  HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    log_set_syserr(GetLastError());
    return 0;
  }
  int result = myfileid(h, id);
  CloseHandle(h);
  return result;
}

int mystat_name(const char* path, tol_stat* st) {
  if (path == nullptr || st == nullptr) {
    log_errloc = 173;
    return 0;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    log_set_syserr(GetLastError());
    log_errloc = 183;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  info.dwFileAttributes = data.dwFileAttributes;
  info.ftCreationTime = data.ftCreationTime;
  info.ftLastAccessTime = data.ftLastAccessTime;
  info.ftLastWriteTime = data.ftLastWriteTime;
  info.nFileSizeHigh = data.nFileSizeHigh;
  info.nFileSizeLow = data.nFileSizeLow;
  info.nNumberOfLinks = 1;
  by_handle_information_to_stat(st, &info);
  return -1;
}

DWORD by_handle_information_to_stat(tol_stat* st, const BY_HANDLE_FILE_INFORMATION* info) {
  std::memset(st, 0, sizeof *st);
  st->dev = 1;
  st->rdev = 1;
  if (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    st->mode = TOL_S_IFDIR;
  } else {
    TRACE(60, "by_handle_information_to_stat", STAT_MODULE, STAT_SITE,
          "by_handle_information: sizehigh %u sizelow %u",
          static_cast<unsigned>(info->nFileSizeHigh), static_cast<unsigned>(info->nFileSizeLow));
    st->size = static_cast<std::int64_t>((std::uint64_t{info->nFileSizeHigh} << 32) |
                                         info->nFileSizeLow);
    TRACE(30, "by_handle_information_to_stat", STAT_MODULE, STAT_SITE,
          "by_handle_information: filesize is %lld", static_cast<long long>(st->size));
    st->mode = TOL_S_IFREG;
  }
  st->mode |= PERMISSIONS;
  filetime_to_time(&info->ftCreationTime, &st->ctime);
  filetime_to_time(&info->ftLastAccessTime, &st->atime);
  filetime_to_time(&info->ftLastWriteTime, &st->mtime);
  TRACE(60, "by_handle_information_to_stat", STAT_MODULE, STAT_SITE,
        "by_handle_information: mtime %u", static_cast<unsigned>(st->mtime));
  TRACE(60, "by_handle_information_to_stat", STAT_MODULE, STAT_SITE,
        "by_handle_information: ctime %u", static_cast<unsigned>(st->ctime));
  st->nlink = static_cast<std::int16_t>(info->nNumberOfLinks & 0xFFFF);
  return info->dwFileAttributes;
}

void filetime_to_time(const FILETIME* ft, std::int32_t* seconds) {
  // Days of the months January to November; February's leap day is counted
  // with the years.
  static constexpr int month_days[11] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
  SYSTEMTIME t;
  if (!FileTimeToSystemTime(ft, &t) || t.wYear < 1970) {
    *seconds = 0;
    return;
  }
  std::int64_t y = t.wYear - 1970;
  // Every fourth year from 1972 is a leap year; its day counts once February
  // of that year is over.
  std::int64_t leap_days = t.wMonth > 2 ? (y + 2) / 4 : (y + 1) / 4;
  std::int64_t s = (y * 365 + leap_days) * 86400;
  for (int m = 1; m < t.wMonth && m <= 11; ++m) s += std::int64_t{month_days[m - 1]} * 86400;
  s += ((std::int64_t{t.wDay - 1} * 24 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
  *seconds = static_cast<std::int32_t>(s);
}
