// Provisional error raising until the host run-time's error posting is merged.
#include "lib/tbtables/tberr.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "lib/tbtables/tberr_provisional.h"

void tb_error(int code, const char* msg) { throw TbProvisionalError{code, msg}; }

void tb_errorf(int code, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    tb_error(code, buf);
}
