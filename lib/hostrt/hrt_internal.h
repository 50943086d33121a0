// Links between the files of the run-time; not for callers.
#pragma once

// Writes what the standard output streams hold; never raises. Not for
// signal context.
void hrt_streams_flush_quiet();

// Makes buffered file data reach the files, and temporary files go, at
// normal process exit. Idempotent.
void hrt_file_atexit();

#include <string>

// Names made by hrt_mktemp and not yet opened: true (and forgotten) when
// path is one, so that a new-file open may replace the empty placeholder.
bool hrt_take_reserved(const std::string& path);
// A file opened in temporary mode, deleted at normal exit.
void hrt_register_temp(const std::string& path);
// Deletes the temporary files and the unused reserved names.
void hrt_remove_temps();
