/*
 * Runs the process-wide start-up steps once; the flag is set before them, so a nested call to
 * hrt_startup returns at once.
 */
#include "lib/hostrt/hrt_start.h"

#include <unistd.h>

#include <ctime>

#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_internal.h"

namespace {
bool started = false;
int pid = 0;
}  // namespace

void hrt_startup()
{
    if (started)
        return;
    started = true;
    pid = static_cast<int>(::getpid());
    hrt_fptraps_enable();
    ::tzset();
    hrt_file_atexit();
}

bool hrt_started()
{
    return started;
}

int hrt_pid()
{
    return pid;
}
