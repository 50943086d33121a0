// Helpers shared by the table-library tests.
#pragma once

#include <string>

#include "lib/tbtables/tbdesc.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_except.h"
#include "lib/tbtables/tbstr.h"

// A 16-bit copy of an 8-bit text, kept alive for the call.
struct X {
    std::basic_string<XCHAR> s;
    explicit X(const char* t) {
        for (const char* p = t; *p; p++) s += static_cast<XCHAR>(static_cast<signed char>(*p));
    }
    operator const XCHAR*() const { return s.c_str(); }
};

struct Caught {
    int code = 0;     // 0 when nothing was raised
    std::string msg;  // the error's message
};

// The host's floating-point traps on for its lifetime, as a program's
// start-up leaves them.
struct TbTraps {
    TbTraps() { hrt_fptraps_enable(); }
    ~TbTraps() { hrt_fptraps_disable(); }
    TbTraps(const TbTraps&) = delete;
    TbTraps& operator=(const TbTraps&) = delete;
};

template <class F>
Caught catch_tb(F&& f) {
    hrt_errrec rec{};
    if (hrt_iferr(f, &rec)) return {rec.code, rec.message};
    return {};
}

inline std::string s8(const XCHAR* s) { return tbstrto8(s); }
