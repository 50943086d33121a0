// Shared by the fuzz targets: a scratch directory per process, files from
// bytes, a reader that touches every cell and header parameter of an open
// table, and a small table for the table-name target.
//
// The targets are built twice: with libFuzzer in the clang tree, and with
// replay_main.cpp in the gcc trees, where CTest replays every corpus file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/plix/tbtables_c.h"

// Starts the run-time (floating-point traps on, as in the tool) and makes
// the scratch directory; idempotent.
void fz_init();

// A path inside the scratch directory.
std::string fz_path(const std::string& name);

// Writes the bytes as the whole content of the file.
void fz_write(const std::string& path, const uint8_t* data, size_t size);

// Removes every file of the scratch directory whose name does not start
// with keep_prefix (a rewrite's temporary, a failed output).
void fz_clean(const std::string& keep_prefix = "");

// Reads the table's parameters, column descriptions, header parameters and
// cells through the entry points, each under a bound so that a table that
// claims millions of rows is not read in full (the bounds cover every cell
// of the seed tables).
void fz_read_table(IRAFPointer tp);

// Opens name read-only, reads it all and closes it; errors are recorded by
// the entry points and ignored.
void fz_read_named(const std::string& name);

// The path of a small row-ordered table made once per process: 12 rows of
// an int, a double, a real, a short, a bool, a 12-character string and a
// 4-element double array, with a few header parameters.
const std::string& fz_small_table();

// The bytes as a text without NUL characters, cut at max_len.
std::string fz_text(const uint8_t* data, size_t size, size_t max_len);

// Makes a fatal tool message (velm_error) throw fz_tool_error instead of
// ending the process, so that a template or date the tool refuses counts
// as a refusal, not a finding.
struct fz_tool_error {};
void fz_catch_tool_errors();
