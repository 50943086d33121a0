// Buffered file access in 1-based 2-byte units.
//
// A binary file is a sequence of 2-byte units: unit u holds bytes
// 2 (u - 1) and 2 (u - 1) + 1. Offsets given to hrt_seek and returned by
// hrt_note are unit numbers from 1; counts are units. Every open file keeps
// its own block cache, so reading or writing a few units at scattered
// positions costs a memory copy, not a system call; a write error met when
// the cache writes back is raised then and again at flush and close. The
// whole blocks of a transfer that the cache does not hold go straight to
// the file in one system call, and the cache buffers of a closed file serve
// the next open.
//
// Text files share the handle space and are read by lines and written by
// strings. Handles 1 to 5 are the standard streams; files get handles from
// HRT_FIRST_FILE up. Every failure raises an error (hrt_error.h) with a
// HRT_ERR_ code and a message that names the file.
//
// A file name may begin with a logical directory, a name ended by '$'
// ("tmp$tbl", "host$hlib/zzsetenv.def"): the name before the '$' is looked
// up in the environment (hrt_env.h) and its value replaces it. An undefined
// logical directory leaves the name as it is.
#pragma once

#include <cstddef>

#include "lib/hostrt/hrt_char.h"

inline constexpr int HRT_EOF = -2;  // end of file: hrt_read, hrt_getline; hrt_seek to the end

// Open modes.
enum : int {
    HRT_READ_ONLY = 1,   // existing file, read
    HRT_READ_WRITE = 2,  // existing file, read and write
    HRT_WRITE_ONLY = 3,  // existing file, write
    HRT_APPEND = 4,      // existing file (created when missing), writes go to the end
    HRT_NEW_FILE = 5,    // new file; replaces an existing one only when clobber allows
    HRT_TEMP_FILE = 6,   // as new file, and deleted when the process exits normally;
                         // an existing file is opened read-write, content kept
};

// File types.
enum : int {
    HRT_TEXT_FILE = 11,    // lines of bytes
    HRT_BINARY_FILE = 12,  // 2-byte units
};

// Standard stream handles.
enum : int {
    HRT_CLIN = 1,        // command input (the process's standard input)
    HRT_CLOUT = 2,       // command output (the process's standard output)
    HRT_STDIN = 3,       // standard input
    HRT_STDOUT = 4,      // standard output, buffered
    HRT_STDERR = 5,      // standard error, written through
    HRT_FIRST_FILE = 9,  // first handle of an opened file
};

// Parameters of hrt_fstati and hrt_fseti.
enum : int {
    HRT_F_BUFSIZE = 5,    // cache size in units (get and set)
    HRT_F_CANCEL = 8,     // set: drop buffered data without writing it
    HRT_F_MODE = 16,      // get: open mode
    HRT_F_TYPE = 17,      // get: file type
    HRT_F_FILESIZE = 21,  // get: file size in units (an odd last byte counts as a unit)
};

// Opens a file and returns its handle. The names "STDIN", "STDOUT" and
// "STDERR" give the standard stream handles (which close only flushes).
int hrt_open(const char* name, int mode, int type);
int hrt_open(const hchar* name, int mode, int type);

// A handle on a file already open for reading and writing as the system
// descriptor osfd, which the handle takes over (it is closed with the
// handle, or at once when this fails); name serves messages only. For
// files that must be reached through a descriptor, never by name again.
int hrt_open_fd(int osfd, const char* name, int type);

// The writer's lock of a file open for a change (a table open for update):
// an exclusive advisory lock (flock) on the file, held until its handle is
// closed. A file whose lock another handle holds, in this process or
// another, is refused with HRT_ERR_LOCKED "<what> `<name>' is being changed
// by another writer; it is left alone", so that no change is made on
// content another writer is about to replace. When a writer that finished
// between the open and the lock put a new file in the old one's place, the
// handle moves to the file the name now gives (nothing was read yet).
void hrt_lock_writer(int fd, const char* what);

// Flushes and closes; the handle is free afterwards, also when an error
// (a deferred write error, a failing close) is raised.
void hrt_close(int fd);

// Positions the next read or write at unit offset (1 = start of file;
// HRT_EOF = end of file). Offsets below 1 or above 2^31 (files of 4 GiB)
// are refused.
void hrt_seek(int fd, long offset);
long hrt_note(int fd);

// Reads up to nunits units at the current position. Returns the units read:
// fewer than asked when the file ends first, HRT_EOF when the position is
// already at the end (nothing read). An odd last byte reads as a unit whose
// second byte is 0.
long hrt_read(int fd, void* buf, long nunits);
// Writes nunits units at the current position, extending the file when it
// goes past the end (a gap reads back as zeros).
void hrt_write(int fd, const void* buf, long nunits);
// The same two at unit offset: exactly hrt_seek(fd, offset) followed by the
// transfer, in one call (the position is left after the units moved), for
// the cell transfers that make most of a table's traffic.
long hrt_read_at(int fd, long offset, void* buf, long nunits);
void hrt_write_at(int fd, long offset, const void* buf, long nunits);
// Writes everything buffered to the file; raises a pending write error.
void hrt_flush(int fd);

// File size in units.
long hrt_fsize(int fd);
int hrt_fstati(int fd, int param);
void hrt_fseti(int fd, int param, int value);

// Text lines. hrt_getline reads the next line, with its newline, into buf:
// at most maxch characters (a longer line continues in the next call) and a
// terminator. Returns the characters stored, or HRT_EOF at the end.
long hrt_getline(int fd, char* buf, long maxch);
long hrt_getline(int fd, hchar* buf, long maxch);
// Writes a string as it is (no newline added), or one byte.
void hrt_putstr(int fd, const char* s);
void hrt_putstr(int fd, const hchar* s);
void hrt_putc(int fd, char c);

// Whole files. Each raises on failure. A copy or rename onto an existing
// file replaces it only when clobber allows; a rename across file systems
// copies and deletes.
void hrt_fdelete(const char* name);
void hrt_fdelete(const hchar* name);
void hrt_frename(const char* oldname, const char* newname);
void hrt_frename(const hchar* oldname, const hchar* newname);
void hrt_fcopy(const char* oldname, const char* newname);
void hrt_fcopy(const hchar* oldname, const hchar* newname);

// 1 when the file exists and, for mode HRT_READ_ONLY, HRT_READ_WRITE or
// HRT_WRITE_ONLY, may be opened so; mode 0 tests existence only. type 0
// accepts any file, HRT_TEXT_FILE and HRT_BINARY_FILE a regular file.
// Never raises.
int hrt_access(const char* name, int mode, int type);
int hrt_access(const hchar* name, int mode, int type);

// Makes a unique file name from root (which may begin with a logical
// directory, as "tmp$tbl") into out, at most maxch characters. The file is
// created empty with mode 0600 so the name cannot be taken by another
// process; opening it with HRT_NEW_FILE replaces it whatever clobber says.
// A reserved name never opened is deleted at normal process exit.
void hrt_mktemp(const char* root, char* out, size_t maxch);
void hrt_mktemp(const hchar* root, hchar* out, size_t maxch);

// Expands a leading logical directory into out (at most maxch characters).
// False when the result does not fit (out then holds the name unexpanded,
// cut to maxch).
bool hrt_expand_name(const char* in, char* out, size_t maxch);
bool hrt_expand_name(const hchar* in, hchar* out, size_t maxch);

// The handle of a standard stream name ("STDIN", "STDOUT", "STDERR"), or 0.
int hrt_stdstream(const char* name);
int hrt_stdstream(const hchar* name);

// True when the environment variable "clobber" says a new file may replace
// an existing one ("yes").
bool hrt_clobber();

// Flushes every open file and stream; closes none. Never raises: a write
// error stays pending for the file's flush or close.
void hrt_flush_all();

// Parts of a file name: the root (no directory, no extension) and the
// extension (after the last '.' of the last component; empty when none).
// Each copies at most maxch characters into out and returns the length.
size_t hrt_fnroot(const char* name, char* out, size_t maxch);
size_t hrt_fnextn(const char* name, char* out, size_t maxch);

// Test hook: the K-th call of the chosen kinds of file operation fails (or
// the process is killed just before it), so that tests can prove a caller
// reports a full disk or a failing device at every step and leaves its
// files whole. Off unless armed; when off each operation pays one test of a
// flag. Calls are counted across the chosen kinds, from 1, in one process.
enum : int {
    HRT_FAULT_WRITE = 1,   // a write to the system: cache write-back, a direct write, a copy
    HRT_FAULT_FLUSH = 2,   // hrt_flush: fails before writing, as a device error would
    HRT_FAULT_CLOSE = 4,   // the system close of a file open for writing (the descriptor is still
                           // freed); a read-only close loses nothing and is not counted
    HRT_FAULT_RENAME = 8,  // hrt_frename, a replacement put in place (hrt_replace.h): nothing is renamed
    HRT_FAULT_ALL = 15,
};
enum : int {
    HRT_FAULT_FAIL = 0,  // the call fails (ENOSPC for a write, EIO for the others)
    HRT_FAULT_KILL = 1,  // SIGKILL to the process just before the call
    HRT_FAULT_TEAR = 2,  // a write: its first half reaches the file, then SIGKILL; other calls as KILL
};
// Arms the hook for the kinds in ops; at = 0 only counts the calls. err,
// when not 0, is the errno the failing call reports instead.
void hrt_fault_arm(int ops, long at, int action = HRT_FAULT_FAIL, int err = 0);
void hrt_fault_disarm();
// Calls of the armed kinds seen since hrt_fault_arm.
long hrt_fault_count();
