// Table-library errors are the host run-time's errors: posted with a code
// and a message, unwinding to the innermost catching level.
#include "lib/tbtables/tberr.h"

#include <cstdarg>
#include <cstdio>

#include "lib/hostrt/hrt_error.h"

void tb_error(int code, const char* msg) { hrt_error(code, msg); }

void tb_errorf(int code, const char* fmt, ...) {
    char buf[HRT_ERRMSG_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    hrt_error(code, buf);
}
