#include "lib/plix/plix_init.h"

#include <unistd.h>

#include <cstdio>

#include "lib/hostrt/hrt_env.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_start.h"
#include "lib/plix/plix_error.h"

namespace {

// Start-up state: 0 during start-up, 3 once the command stage is reached
// (no command is ever read).
int state_word = 0;
bool initialised = false;

// The empty host command: the process never takes a command.
hchar host_command[1024];

void erract_after_start(int severity)
{
    ceract(&severity);
}

// Environment file: the working directory's wins over the host's; only one
// is read, and an error in it is caught and ignored (what was set before the
// error stays set).
void read_environment_file()
{
    const char* path = nullptr;
    if (hrt_access("zzsetenv.def", 0, 0) == 1)
        path = "zzsetenv.def";
    else if (hrt_access("host$hlib/zzsetenv.def", 0, 0) == 1)
        path = "host$hlib/zzsetenv.def";
    if (path != nullptr)
        hrt_iferr([&] { hrt_envscan_file(path); });
}

void irinit()
{
    state_word = 0;
    plixih();
    hrt_erract(HRT_EA_CLEAR);
    read_environment_file();
    host_command[0] = 0;
    state_word = 3;
    hrt_flush(HRT_CLOUT);
}

}  // namespace

void plix_startup_erract(int severity)
{
    const int depth = hrt_xercom().depth;
    if (severity == HRT_EA_CLEAR || severity == HRT_EA_WARN ||
        (depth > 0 && severity == HRT_EA_ERROR)) {
        hrt_erract_default(severity);
        return;
    }
    // A failure before the process is started cannot be reported to anyone
    // who could act on it; it must not pass for success either.
    hrt_end_process("\nPANIC in ` ': fatal error during process startup\n");
}

void c_irafinit(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    if constexpr (iraf_native_task == 0 && os_host_task == 0) {
        std::fputs("Program must be compiled either as IRAF native task or a host operating system task.\n", stdout);
        std::fflush(stdout);
        ::_exit(255);
    }
    if constexpr (iraf_native_task == 1)
        return;
    if (initialised)
        return;
    initialised = true;
    hrt_set_erract(plix_startup_erract);
    hrt_startup();
    irinit();
    hrt_set_erract(erract_after_start);
}
