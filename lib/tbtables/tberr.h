// Raising table-library errors. Every error carries a TERR_ code (or a code
// of the host or FITS layer) and a message; it unwinds to the innermost
// catching level of the host run-time.
#pragma once

[[noreturn]] void tb_error(int code, const char* msg);
[[noreturn]] void tb_errorf(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
