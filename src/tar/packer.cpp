// The directory packer: copies an archive reader's stream into a new file.
#include <cstdio>

#include "tar/toltar.h"

namespace {

// Each pull asks for one byte short of 64 KiB, so pieces are not aligned to
// the 512-byte blocks.
constexpr int PIECE = 65535;

// Writes count bytes; a write the system reports as successful but that
// took fewer bytes counts as failed. 0 on success, else the error code.
DWORD write_piece(HANDLE file, const unsigned char* data, int count) {
  DWORD written = 0;
  if (!toltar_sys_write(file, data, static_cast<DWORD>(count), &written, nullptr)) {
    return GetLastError();
  }
  // A short write on a file happens when the volume is full.
  return written == static_cast<DWORD>(count) ? 0 : ERROR_DISK_FULL;
}

// Tells the progress display, if there is one, how far the packing is.
void report_progress(const char* source, const toltar* reader, std::uint64_t bytes, bool done) {
  if (tar_dir_progress) tar_dir_progress(source, toltar_members(reader), bytes, done);
}

}  // namespace

tar_progress_fn tar_dir_progress = nullptr;

int tar_dir(const char* archive, const char* source) {
  toltar* reader = nullptr;
  if (!toltar_init(&reader, 0, 1, source)) {
    std::printf("Cannot init the tarfile structure\n");
    return 0;
  }
  int result = 0;
  std::uint64_t written = 0;
  unsigned char piece[PIECE];
  HANDLE file = CreateFileA(archive, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("Cannot open the file '%s'(%lu)\n", archive,
                static_cast<unsigned long>(GetLastError()));
  } else {
    for (;;) {
      int n = toltar_read(reader, piece, PIECE);
      if (n < 0) {
        report_progress(source, reader, written, true);
        std::printf("toltar_read() error\n");
        break;
      }
      if (n > 0) {
        if (DWORD err = write_piece(file, piece, n)) {
          report_progress(source, reader, written, true);
          std::printf("Cannot write to the file '%s'(%lu)\n", archive,
                      static_cast<unsigned long>(err));
          break;
        }
        written += static_cast<std::uint64_t>(n);
        report_progress(source, reader, written, false);
      }
      if (n < PIECE) {
        result = -1;
        break;
      }
    }
  }
  report_progress(source, reader, written, true);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  toltar_free(reader);
  return result;
}
