#include "lib/hostrt/hrt_except.h"

#include <signal.h>

#include <csignal>
#include <cstring>

namespace {

// Exceptions in the order of their codes, with the signals that raise them.
struct hrt_xentry {
    int code;       // HRT_X_ code
    int signo[2];   // signals that raise it; 0 = none
};
constexpr hrt_xentry xtable[] = {
    {HRT_X_ACV, {SIGSEGV, SIGBUS}},
    {HRT_X_ARITH, {SIGFPE, 0}},
    {HRT_X_INT, {SIGINT, 0}},
    {HRT_X_IPC, {SIGPIPE, 0}},
};
constexpr int nx = sizeof xtable / sizeof xtable[0];

hrt_xhandler handlers[nx] = {};
volatile sig_atomic_t in_handler = 0;
volatile sig_atomic_t last_signo = 0;
volatile sig_atomic_t last_code = 0;

// The handler runs on its own stack so that a stack overflow can still be
// reported.
alignas(16) char altstack[64 * 1024];
bool altstack_set = false;

int slot_of(int code)
{
    for (int i = 0; i < nx; ++i)
        if (xtable[i].code == code)
            return i;
    return -1;
}

void on_signal(int signo, siginfo_t* info, void*)
{
    in_handler = 1;
    last_signo = signo;
    last_code = info != nullptr ? info->si_code : 0;
    for (int i = 0; i < nx; ++i)
        for (int s : xtable[i].signo)
            if (s == signo && handlers[i] != nullptr)
                handlers[i](xtable[i].code);
    // A handler must not return; an exception cannot be resumed.
    ::_exit(255);
}

void copy_text(char* msg, size_t maxch, const char* text)
{
    size_t n = 0;
    for (; n < maxch && text[n] != 0; ++n)
        msg[n] = text[n];
    msg[n] = 0;
}

}  // namespace

hrt_xhandler hrt_xwhen(int exception_code, hrt_xhandler handler)
{
    const int i = slot_of(exception_code);
    if (i < 0)
        return nullptr;
    if (!altstack_set) {
        stack_t ss{};
        ss.ss_sp = altstack;
        ss.ss_size = sizeof altstack;
        ss.ss_flags = 0;
        if (sigaltstack(&ss, nullptr) == 0)
            altstack_set = true;
    }
    const hrt_xhandler old = handlers[i];
    handlers[i] = handler;
    struct sigaction sa{};
    if (handler != nullptr) {
        sa.sa_sigaction = on_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    } else {
        sa.sa_handler = SIG_DFL;
    }
    sigfillset(&sa.sa_mask);
    for (int s : xtable[i].signo)
        if (s != 0)
            sigaction(s, &sa, nullptr);
    return old;
}

int hrt_xgmes(char* msg, size_t maxch)
{
    const int signo = last_signo;
    const int code = last_code;
    const char* text = nullptr;
    if (signo == SIGFPE) {
        switch (code) {
        case FPE_INTDIV: text = "integer divide by zero"; break;
        case FPE_INTOVF: text = "integer overflow"; break;
        case FPE_FLTDIV: text = "floating point divide by zero"; break;
        case FPE_FLTOVF: text = "floating point overflow"; break;
        case FPE_FLTUND: text = "floating point underflow"; break;
        case FPE_FLTRES: text = "floating point inexact result"; break;
        case FPE_FLTINV: text = "floating point invalid operation"; break;
        case FPE_FLTSUB: text = "subscript out of range"; break;
        default: break;
        }
    } else if (signo == SIGSEGV) {
        switch (code) {
        case SEGV_MAPERR: text = "segmentation violation: address not mapped"; break;
        case SEGV_ACCERR: text = "segmentation violation: access not permitted"; break;
        default: break;
        }
    } else if (signo == SIGBUS) {
        switch (code) {
        case BUS_ADRALN: text = "bus error: misaligned address"; break;
        case BUS_ADRERR: text = "bus error: address does not exist"; break;
        case BUS_OBJERR: text = "bus error: hardware error"; break;
        default: break;
        }
    }
    if (text == nullptr) {
        if (msg != nullptr)
            msg[0] = 0;
        return 0;
    }
    copy_text(msg, maxch, text);
    return code;
}

bool hrt_in_signal()
{
    return in_handler != 0;
}

namespace {
constexpr int trapped = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;
}

void hrt_fptraps_enable()
{
    // A flag left set would fire at once on some processors.
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(trapped);
}

void hrt_fptraps_disable()
{
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
}

bool hrt_fptraps_on()
{
    return (fegetexcept() & trapped) != 0;
}

#if defined(__x86_64__)

namespace {

constexpr unsigned MXCSR_MASKS = 0x1F80;  // exception masks
constexpr unsigned short X87_MASKS = 0x3F;  // control word: exception masks
constexpr unsigned short X87_FLAGS = 0x3F;  // status word: exception flags

unsigned get_mxcsr()
{
    unsigned v;
    __asm__ volatile("stmxcsr %0" : "=m"(v));
    return v;
}

void set_mxcsr(unsigned v)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(v));
}

unsigned short get_x87cw()
{
    unsigned short v;
    __asm__ volatile("fnstcw %0" : "=m"(v));
    return v;
}

void set_x87cw(unsigned short v)
{
    __asm__ volatile("fldcw %0" : : "m"(v));
}

unsigned short get_x87sw()
{
    unsigned short v;
    __asm__ volatile("fnstsw %0" : "=m"(v));
    return v;
}

}  // namespace

hrt_fpmask::hrt_fpmask() : whole(false), mxcsr(get_mxcsr()), x87cw(get_x87cw()), saved{}
{
    if ((get_x87sw() & X87_FLAGS) != 0) {
        whole = true;
        std::feholdexcept(&saved);
        return;
    }
    if ((mxcsr & MXCSR_MASKS) != MXCSR_MASKS)
        set_mxcsr(mxcsr | MXCSR_MASKS);
    if ((x87cw & X87_MASKS) != X87_MASKS)
        set_x87cw(static_cast<unsigned short>(x87cw | X87_MASKS));
}

hrt_fpmask::~hrt_fpmask()
{
    if (whole) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetenv(&saved);
        return;
    }
    // No x87 flag was raised on entry, so clearing them restores that state;
    // an x87 trap unmasked again with its flag raised would fire at once.
    if ((get_x87sw() & X87_FLAGS) != 0)
        __asm__ volatile("fnclex");
    if (get_x87cw() != x87cw)
        set_x87cw(x87cw);
    if (get_mxcsr() != mxcsr)
        set_mxcsr(mxcsr);
}

// An SSE flag raised while its trap is unmasked does not fire until an
// instruction raises it again, so the register is simply put back.
hrt_fpmask_sse::hrt_fpmask_sse() : mxcsr(get_mxcsr())
{
    if ((mxcsr & MXCSR_MASKS) != MXCSR_MASKS)
        set_mxcsr(mxcsr | MXCSR_MASKS);
}

hrt_fpmask_sse::~hrt_fpmask_sse()
{
    if (get_mxcsr() != mxcsr)
        set_mxcsr(mxcsr);
}

#else

hrt_fpmask::hrt_fpmask() : whole(true), mxcsr(0), x87cw(0), saved{}
{
    std::feholdexcept(&saved);
}

hrt_fpmask::~hrt_fpmask()
{
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);
}

hrt_fpmask_sse::hrt_fpmask_sse() = default;
hrt_fpmask_sse::~hrt_fpmask_sse() = default;

#endif
