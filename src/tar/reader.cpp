// The archive reader: walks files and directory trees depth first with an
// explicit stack of directory frames and hands out the tar stream in pieces
// of any size.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"
#include "fsutil/dirlist.h"
#include "tar/toltar.h"
#include "trace/tracelog.h"

namespace {
constexpr int TAR_MODULE = 5400;
}

struct toltar {
  char** sources;       // owned copies of the source names
  int count;
  int next_source;      // index of the next source to take
  HANDLE file;          // regular file whose data is being read, or invalid
  char path[PATH_BYTES_MAX];  // member path of the member being handled
  std::size_t pending;  // first byte of stage not yet delivered; its end: none
  toltar_node* stack;   // directories being listed, the current one on top between calls
  int option;           // stored, not consulted
  tar_member_header stage;  // current header blocks, or one partial data block
  std::int64_t data_left;  // data bytes of the open file still to deliver
  std::int64_t data_size;  // data bytes its header announced
  std::int64_t data_read;  // bytes read from it so far
  bool file_ended;         // the file gave out early: zeros stand for the rest
  toltar_frame* current;   // current directory while toltar_read runs or after it failed
  toltar_notes notes;      // what the caller should tell the user
  toltar_shrunk* last_shrunk;  // tail of notes.shrunk
  toltar_removed* last_removed;  // tail of notes.removed
  toltar_loop* last_loop;        // tail of notes.loops
  toltar_left_out* last_left_out;  // tail of notes.left_out
  tol_file_id left_out[TOLTAR_LEFT_OUT_MAX];  // what is never read
  int left_out_count;
  std::uint64_t members;   // headers produced so far
};

// ---------------------------------------------------------------------------
// Stack
// ---------------------------------------------------------------------------

#define STACK_TRACE(level, fn, ...) TRACE(level, fn, TAR_MODULE, 0, __VA_ARGS__)

int toltar_stack_init(toltar_node** stack) {
  STACK_TRACE(60, "toltar_stack_init", "Entering");
  if (stack == nullptr) {
    log_errloc = 43;
    STACK_TRACE(10, "toltar_stack_init", "Bad end");
    return 0;
  }
  *stack = nullptr;
  STACK_TRACE(60, "toltar_stack_init", "Normal end");
  return -1;
}

int toltar_stack_push(toltar_node** stack, toltar_frame* frame) {
  STACK_TRACE(60, "toltar_stack_push", "Entering");
  if (stack == nullptr) {
    log_errloc = 100;
    STACK_TRACE(10, "toltar_stack_push", "Bad end");
    return 0;
  }
  auto* node = static_cast<toltar_node*>(xmalloc(sizeof(toltar_node)));
  if (node == nullptr) {
    log_errloc = 101;
    STACK_TRACE(10, "toltar_stack_push", "Bad end");
    return 0;
  }
  node->item = frame;
  node->next = *stack;
  *stack = node;
  STACK_TRACE(60, "toltar_stack_push", "Normal end");
  return -1;
}

int toltar_stack_pop(toltar_node** stack, toltar_frame** frame) {
  STACK_TRACE(60, "toltar_stack_pop", "Entering");
  if (stack == nullptr || frame == nullptr) {
    log_errloc = 132;
    STACK_TRACE(10, "toltar_stack_pop", "Bad end");
    return 0;
  }
  if (*stack == nullptr) {
    STACK_TRACE(60, "toltar_stack_pop", "Stack Empty");
    return -2;
  }
  toltar_node* top = *stack;
  *frame = top->item;
  *stack = top->next;
  xmfree(top);
  STACK_TRACE(60, "toltar_stack_pop", "Normal end");
  return -1;
}

int toltar_stack_free(toltar_node* top) {
  STACK_TRACE(60, "toltar_stack_free", "Entering");
  while (top != nullptr) {
    toltar_node* next = top->next;
    xmfree(top);
    top = next;
  }
  STACK_TRACE(60, "toltar_stack_free", "Normal end");
  return -1;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

namespace {

void release_frame(toltar_frame* frame) {
  if (frame == nullptr) return;
  myclosedir(frame->listing);
  xmfree(frame);
}

void release_reader(toltar* r) {
  toltar_notes_free(&r->notes);
  if (r->sources != nullptr) {
    for (int i = 0; i < r->count; ++i) xmfree(r->sources[i]);
    xmfree(r->sources);
  }
  if (r->file != INVALID_HANDLE_VALUE) myclose(r->file);
  toltar_frame* frame = nullptr;
  while (toltar_stack_pop(&r->stack, &frame) == -1) release_frame(frame);
  release_frame(r->current);
  toltar_stack_free(r->stack);
  xmfree(r);
}

// The caller's buffer during one toltar_read call.
struct out_buffer {
  unsigned char* data;
  std::size_t length;
  std::size_t used;
  std::size_t room() const { return length - used; }
  bool full() const { return used == length; }
};

// The staged blocks as bytes, and how many.
unsigned char* staged(toltar* r) { return r->stage.blocks[0].data(); }
std::size_t staged_size(const toltar* r) { return r->stage.count * TAR_BLOCK_SIZE; }

// Copies the staged blocks into the buffer; what does not fit stays pending.
void emit_staged(toltar* r, out_buffer* out) {
  std::size_t n = out->room() < staged_size(r) ? out->room() : staged_size(r);
  std::memcpy(out->data + out->used, staged(r), n);
  out->used += n;
  r->pending = n;  // staged_size when everything went out
}

// Reads exactly count bytes of the open file into dest, or fewer when the
// file ends first; zeros stand for what the file no longer holds. -1 on a
// read error (errno set), else 0.
int read_member_data(toltar* r, unsigned char* dest, std::size_t count) {
  std::size_t got = 0;
  while (got < count && !r->file_ended) {
    int n = myread(r->file, dest + got, static_cast<int>(count - got));
    if (n < 0) return -1;
    if (n == 0) r->file_ended = true;
    got += static_cast<std::size_t>(n);
  }
  r->data_read += static_cast<std::int64_t>(got);
  std::memset(dest + got, 0, count - got);
  r->data_left -= static_cast<std::int64_t>(count);
  return 0;
}

// Records the member at r->path as the one that failed, with the system's
// error code.
void note_failure(toltar* r, unsigned long error) {
  std::snprintf(r->notes.failed, sizeof r->notes.failed, "%s", r->path);
  r->notes.failed_error = error;
}

// Appends a cleared note to the list of head and last, in stream order.
// Null when memory runs out: the trace line written before has it.
template <class Note>
Note* append_note(Note** head, Note** last) {
  auto* note = static_cast<Note*>(xmalloc(sizeof(Note)));
  if (note == nullptr) return nullptr;
  std::memset(note, 0, sizeof *note);
  if (*last != nullptr)
    (*last)->next = note;
  else
    *head = note;
  *last = note;
  return note;
}

template <class Note>
void free_notes(Note** head) {
  while (Note* note = *head) {
    *head = note->next;
    xmfree(note);
  }
}

// A file that shrank while it was read: traced, and noted for the caller.
void note_shrunk(toltar* r) {
  TRACE(10, "toltar_read", TAR_MODULE, 0, "File '%s' shrank while it was read: %lld bytes expected, %lld read",
        r->path, static_cast<long long>(r->data_size), static_cast<long long>(r->data_read));
  if (auto* s = append_note(&r->notes.shrunk, &r->last_shrunk)) {
    std::memcpy(s->path, r->path, sizeof s->path);
    s->expected = r->data_size;
    s->read = r->data_read;
  }
}

// The entry at r->path was removed after its directory was listed: traced,
// and noted for the caller.
void note_removed(toltar* r, unsigned long error) {
  TRACE_ERR(10, "toltar_read", TAR_MODULE, 0, error,
            "Entry '%s' was removed while its directory was read", r->path);
  if (auto* n = append_note(&r->notes.removed, &r->last_removed))
    std::memcpy(n->path, r->path, sizeof n->path);
}

// The directory among the current one and those below it on the stack (the
// ancestors of the entry being handled) that is the directory id, or null.
const toltar_frame* ancestor_at(const toltar* r, const tol_file_id& id) {
  if (r->current != nullptr && same_file(r->current->id, id)) return r->current;
  for (const toltar_node* n = r->stack; n != nullptr; n = n->next)
    if (same_file(n->item->id, id)) return n->item;
  return nullptr;
}

// The directory at r->path leads back to ancestor: traced, and noted for
// the caller.
void note_loop(toltar* r, const toltar_frame* ancestor) {
  TRACE(10, "toltar_read", TAR_MODULE, 0, "Directory '%s' is a link back to '%s': not read again",
        r->path, ancestor->path);
  if (auto* n = append_note(&r->notes.loops, &r->last_loop)) {
    std::memcpy(n->path, r->path, sizeof n->path);
    std::memcpy(n->target, ancestor->path, sizeof n->target);
  }
}

// True when id is one that toltar_leave_out named.
bool is_left_out(const toltar* r, const tol_file_id& id) {
  for (int i = 0; i < r->left_out_count; ++i)
    if (same_file(r->left_out[i], id)) return true;
  return false;
}

// The entry at r->path is what the reader must leave out: traced, and noted
// for the caller.
void note_left_out(toltar* r) {
  TRACE(10, "toltar_read", TAR_MODULE, 0, "Entry '%s' is the archive's own output: not read",
        r->path);
  if (auto* n = append_note(&r->notes.left_out, &r->last_left_out))
    std::memcpy(n->path, r->path, sizeof n->path);
}

// Ends the open member's data: a file that gave out early is noted; one that
// grew beyond its header's size (its data was cut there) is traced.
void close_member_file(toltar* r) {
  if (r->file_ended && r->data_read < r->data_size) {
    note_shrunk(r);
  } else if (log_wants(20)) {
    LARGE_INTEGER now;
    if (GetFileSizeEx(r->file, &now) && now.QuadPart > r->data_size)
      TRACE(20, "toltar_read", TAR_MODULE, 0, "File '%s' grew while it was read: cut to %lld bytes",
            r->path, static_cast<long long>(r->data_size));
  }
  myclose(r->file);
  r->file = INVALID_HANDLE_VALUE;
}

// Joins the directory's member path and an entry name with "/" into path.
bool join_member_path(char (&path)[PATH_BYTES_MAX], const char* dir, const char* name) {
  std::size_t len = std::strlen(dir);
  const char* sep = (len > 0 && dir[len - 1] == '/') ? "" : "/";
  int n = std::snprintf(path, sizeof path, "%s%s%s", dir, sep, name);
  return n >= 0 && static_cast<std::size_t>(n) < sizeof path;
}

// Location codes of the member step: one set for a source, one for an entry
// found inside a directory.
struct member_codes {
  int stat, push, frame, listing, dir_header, file_header, full_push;
};
constexpr member_codes SOURCE_CODES{165, 0, 168, 172, 174, 182, 193};
constexpr member_codes ENTRY_CODES{230, 233, 234, 238, 240, 248, 259};

// Describes the member at r->path and emits its header; keeps a file open
// for its data or makes a directory current. A file is described and read
// through the one handle, so what the header says is what is read. An entry
// of a directory that is gone, or that is a directory leading back to an
// ancestor, is noted and emits nothing. 0 on success, else the failure
// location.
int member_step(toltar* r, out_buffer* out, bool in_directory, const member_codes& codes) {
  tol_stat st;
  HANDLE handle;
  if (!mystat_open(r->path, &st, &handle)) {
    auto error = static_cast<unsigned long>(errno);
    if (in_directory && gone_error(error)) {
      note_removed(r, error);
      return 0;
    }
    // The archive being written is held without sharing: only then is the
    // file asked where it lies.
    tol_file_id id;
    if (in_directory && error == ERROR_SHARING_VIOLATION && r->left_out_count > 0 &&
        myfileid_held(r->path, &id) && is_left_out(r, id)) {
      note_left_out(r);
      return 0;
    }
    note_failure(r, error);
    TRACE(10, "toltar_read", TAR_MODULE, 0, "Cannot stat file '%s'", r->path);
    return codes.stat;
  }
  if ((st.mode & TOL_S_IFMT) == TOL_S_IFDIR) {
    // Only a directory can lead back, so only a directory is asked where it
    // lies (a slow call on some systems).
    tol_file_id id;
    myfileid(handle, &id);  // none known: never taken for a loop
    myclose(handle);
    if (in_directory) {
      if (const toltar_frame* ancestor = ancestor_at(r, id)) {
        note_loop(r, ancestor);
        return 0;
      }
      if (is_left_out(r, id)) {
        note_left_out(r);
        return 0;
      }
    }
    auto* frame = static_cast<toltar_frame*>(xmalloc(sizeof(toltar_frame)));
    if (frame == nullptr) return codes.frame;
    std::memcpy(frame->path, r->path, sizeof frame->path);
    frame->id = id;
    frame->listing = myopendir(frame->path);
    if (frame->listing == nullptr) {
      DWORD error = GetLastError();
      xmfree(frame);
      if (in_directory && gone_error(error)) {
        note_removed(r, error);
        return 0;
      }
      note_failure(r, error);
      return codes.listing;
    }
    if (in_directory && !toltar_stack_push(&r->stack, r->current)) {
      release_frame(frame);
      return codes.push;
    }
    r->current = frame;
    if (!fill_member_header(frame->path, &r->stage, &st)) {
      note_failure(r, ERROR_FILENAME_EXCED_RANGE);
      return codes.dir_header;
    }
  } else {
    r->file = handle;
    r->data_left = st.size;
    r->data_size = st.size;
    r->data_read = 0;
    r->file_ended = false;
    if (!fill_member_header(r->path, &r->stage, &st)) {
      note_failure(r, ERROR_FILENAME_EXCED_RANGE);
      return codes.file_header;
    }
  }
  ++r->members;
  emit_staged(r, out);
  return 0;
}

// Produces the open file's next data: whole blocks straight into the
// caller's buffer with one read when it has room for them, a partial block
// through the reader's stage. 0 on success, else the failure location.
int file_step(toltar* r, out_buffer* out) {
  if (r->data_left <= 0) {
    close_member_file(r);
    return 0;
  }
  std::size_t whole = out->room() / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
  bool direct = r->data_left >= static_cast<std::int64_t>(TAR_BLOCK_SIZE) && whole > 0;
  unsigned char* dest;
  std::size_t count;
  if (direct) {
    std::uint64_t member_whole =
        static_cast<std::uint64_t>(r->data_left) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
    count = member_whole < whole ? static_cast<std::size_t>(member_whole) : whole;
    dest = out->data + out->used;
  } else {
    // The file's last partial block, or a block that straddles the end of
    // the caller's buffer.
    r->stage.count = 1;
    r->stage.blocks[0].fill(0);
    count = r->data_left < static_cast<std::int64_t>(TAR_BLOCK_SIZE)
                ? static_cast<std::size_t>(r->data_left)
                : TAR_BLOCK_SIZE;
    dest = staged(r);
  }
  if (read_member_data(r, dest, count) != 0) {
    note_failure(r, static_cast<unsigned long>(errno));
    TRACE(10, "toltar_read", TAR_MODULE, 0, "Read error on file '%s' (%d)", r->path, errno);
    return 130;
  }
  if (direct) {
    out->used += count;
  } else {
    emit_staged(r, out);
  }
  if (r->data_left <= 0) close_member_file(r);
  return 0;
}

int read_fail(int errloc) {
  log_errloc = errloc;
  TRACE(10, "toltar_read", TAR_MODULE, 0, "Bad end");
  return -1;
}

}  // namespace

int toltar_init(toltar** reader, int option, int count, ...) {
  TRACE(60, "toltar_init", TAR_MODULE, 0, "Entering");
  int errloc = 0;
  toltar* r = nullptr;
  va_list args;
  va_start(args, count);
  const char* first = count >= 1 ? va_arg(args, const char*) : nullptr;

  if (reader == nullptr || count < 1) {
    errloc = 54;
  } else if (first == nullptr) {
    TRACE(60, "toltar_init", TAR_MODULE, 0, "At least one file source must be specified");
    errloc = 60;
  } else if ((r = static_cast<toltar*>(xmalloc(sizeof(toltar)))) == nullptr) {
    errloc = 70;
  } else {
    std::memset(r, 0, sizeof *r);
    r->file = INVALID_HANDLE_VALUE;
    r->option = option;
    r->sources = static_cast<char**>(xmalloc(sizeof(char*) * static_cast<std::size_t>(count)));
    if (r->sources == nullptr) {
      errloc = 73;
    } else {
      std::memset(r->sources, 0, sizeof(char*) * static_cast<std::size_t>(count));
      r->count = count;
      if (!toltar_stack_init(&r->stack)) errloc = 79;
    }
    for (int i = 0; errloc == 0 && i < count; ++i) {
      const char* name = i == 0 ? first : va_arg(args, const char*);
      // A source name becomes a member path as it stands: it must fit whole.
      if (name == nullptr || std::strlen(name) >= sizeof r->path) {
        TRACE(10, "toltar_init", TAR_MODULE, 0, "Bad file source '%s'", name ? name : "(null)");
        errloc = 75;
      } else if ((r->sources[i] = xstrdup(name)) == nullptr) {
        errloc = 73;
      }
    }
  }
  va_end(args);

  if (errloc != 0) {
    log_errloc = errloc;
    TRACE(10, "toltar_init", TAR_MODULE, 0, "Bad end");
    if (r != nullptr) release_reader(r);
    return 0;
  }
  *reader = r;
  TRACE(60, "toltar_init", TAR_MODULE, 0, "Normal end");
  return -1;
}

int toltar_read(toltar* r, void* buffer, int length) {
  TRACE(60, "toltar_read", TAR_MODULE, 0, "Entering");
  if (length == 0) return 0;
  if (r == nullptr || buffer == nullptr || length < 0) return read_fail(54);

  out_buffer out{static_cast<unsigned char*>(buffer), static_cast<std::size_t>(length), 0};

  // Pending bytes of blocks that did not fit the previous buffer.
  if (r->pending < staged_size(r)) {
    std::size_t n = staged_size(r) - r->pending;
    if (n >= out.length) {
      std::memcpy(out.data, staged(r) + r->pending, out.length);
      r->pending += out.length;
      return length;
    }
    std::memcpy(out.data, staged(r) + r->pending, n);
    out.used = n;
    r->pending = staged_size(r);
  }

  if (r->current == nullptr) {
    toltar_frame* top = nullptr;
    int rc = toltar_stack_pop(&r->stack, &top);
    if (rc == 0) return read_fail(111);
    if (rc == -1) r->current = top;
  }

  for (;;) {
    TRACE(60, "toltar_read", TAR_MODULE, 0, "    Loop...");
    int full_code = 0;
    if (r->file != INVALID_HANDLE_VALUE) {
      TRACE(60, "toltar_read", TAR_MODULE, 0, "        1. '%s'", r->path);
      if (int err = file_step(r, &out)) return read_fail(err);
      full_code = 141;
    } else {
      TRACE(60, "toltar_read", TAR_MODULE, 0, "      2.");
      if (r->current == nullptr) {
        if (r->next_source >= r->count) return static_cast<int>(out.used);
        // Source names were checked to fit when the reader was opened.
        std::snprintf(r->path, sizeof r->path, "%s", r->sources[r->next_source++]);
        TRACE(60, "toltar_read", TAR_MODULE, 0, "        2. '%s'", r->path);
        if (int err = member_step(r, &out, false, SOURCE_CODES)) return read_fail(err);
        full_code = SOURCE_CODES.full_push;
      } else {
        TRACE(60, "toltar_read", TAR_MODULE, 0, "      3.");
        const char* name;
        do {
          name = myreaddir(r->current->listing);
        } while (name != nullptr && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0));
        if (name == nullptr) {
          release_frame(r->current);
          r->current = nullptr;
          toltar_frame* below = nullptr;
          int rc = toltar_stack_pop(&r->stack, &below);
          if (rc == 0) return read_fail(210);
          if (rc == -1) r->current = below;
          continue;
        }
        TRACE(60, "toltar_read", TAR_MODULE, 0, "        3. '%s'", name);
        if (!join_member_path(r->path, r->current->path, name)) {
          std::snprintf(r->path, sizeof r->path, "%s", r->current->path);
          note_failure(r, ERROR_FILENAME_EXCED_RANGE);
          TRACE(10, "toltar_read", TAR_MODULE, 0, "File name '%s/%s' too long", r->current->path,
                name);
          return read_fail(ENTRY_CODES.stat);
        }
        if (int err = member_step(r, &out, true, ENTRY_CODES)) return read_fail(err);
        full_code = ENTRY_CODES.full_push;
      }
    }
    if (out.full()) {
      // The current directory goes back on top of the stack between calls.
      if (r->current != nullptr) {
        if (!toltar_stack_push(&r->stack, r->current)) return read_fail(full_code);
        r->current = nullptr;
      }
      return length;
    }
  }
}

void toltar_take_notes(toltar* r, toltar_notes* notes) {
  *notes = r->notes;
  std::memset(&r->notes, 0, sizeof r->notes);
  r->last_shrunk = nullptr;
  r->last_removed = nullptr;
  r->last_loop = nullptr;
  r->last_left_out = nullptr;
}

void toltar_notes_free(toltar_notes* notes) {
  free_notes(&notes->shrunk);
  free_notes(&notes->removed);
  free_notes(&notes->loops);
  free_notes(&notes->left_out);
  std::memset(notes, 0, sizeof *notes);
}

int toltar_free(toltar* r) {
  TRACE(60, "toltar_free", TAR_MODULE, 0, "Entering");
  if (r == nullptr) {
    TRACE(40, "toltar_free", TAR_MODULE, 0, "warning : ptoltar is null");
    log_errloc = 189;
    TRACE(60, "toltar_free", TAR_MODULE, 0, "Normal end");
    return -1;
  }
  release_reader(r);
  TRACE(60, "toltar_free", TAR_MODULE, 0, "Normal end");
  return -1;
}

std::uint64_t toltar_members(const toltar* r) { return r ? r->members : 0; }

int toltar_leave_out(toltar* r, const tol_file_id& id) {
  if (r == nullptr || id.index == 0 || r->left_out_count == TOLTAR_LEFT_OUT_MAX) return 0;
  r->left_out[r->left_out_count++] = id;
  return -1;
}
