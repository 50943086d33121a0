// Links between the files of the run-time; not for callers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "lib/hostrt/hrt_char.h"

// Writes what the standard output streams hold; never raises. Not for
// signal context.
void hrt_streams_flush_quiet();

// Makes buffered file data reach the files, and temporary files go, at
// normal process exit. Idempotent.
void hrt_file_atexit();

// Names made by hrt_mktemp and not yet opened: true (and forgotten) when
// path is one, so that a new-file open may replace the empty placeholder.
bool hrt_take_reserved(const std::string& path);
// The same, giving the device and inode of the placeholder made.
bool hrt_take_reserved(const std::string& path, dev_t& dev, ino_t& ino);
// Marks path as such a name (a replacement's temporary, hrt_replace.h).
void hrt_reserve_name(const std::string& path);
// A file opened in temporary mode, deleted at normal exit.
void hrt_register_temp(const std::string& path);
// Deletes the temporary files and the unused reserved names.
void hrt_remove_temps();

// The standard streams (handles 1..5), for the file layer.
bool hrt_is_stream(int fd);
bool hrt_stream_input(int fd);
// Bytes read, up to want; 0 at the end.
long long hrt_stream_read(int fd, unsigned char* p, long long want);
void hrt_stream_put(int fd, const char* p, size_t n);
void hrt_stream_flush(int fd);
long hrt_stream_getline(int fd, char* buf, long maxch);
long hrt_stream_getline(int fd, hchar* buf, long maxch);
int hrt_stream_fstati(int fd, int param);
// Drops buffered data without writing it; async-signal-safe.
void hrt_stream_cancel(int fd);

// The file-fault test hook (hrt_fault_arm): hrt_fault_on is set only while
// armed, so the layer tests it before calling hrt_fault_hit, which counts
// the call and says whether it must fail (or kills the process).
extern bool hrt_fault_on;
bool hrt_fault_hit(int op);
// The errno a failing call reports: the one chosen when armed, else fallback.
int hrt_fault_errno(int fallback);
// After a hit of a write: writes the first half of the n bytes at offset
// (offset -1: at the descriptor's position) and kills the process when the
// hook is set to tear writes; returns otherwise.
void hrt_fault_tear(int osfd, const void* p, size_t n, long long offset);

// The system descriptor and name of an open run-time file, and a new
// descriptor for it (the old one is closed, the cache dropped, the
// position back at the start): for the writer's lock (hrt_lock.cpp).
int hrt_file_osfd(int fd);
std::string hrt_file_name(int fd);
void hrt_file_reseat(int fd, int osfd);
