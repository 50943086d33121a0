// Runs a piece of a test in a child process and collects what it printed
// and how it ended, so that traps, handlers and process exits are tested
// without touching the test runner itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

struct hrt_child {
    bool exited;       // ended by exit or _exit
    int status;        // exit status when exited
    int signo;         // signal that ended it otherwise
    bool timed_out;    // killed after the time limit
    std::string out;   // what it wrote on its standard output
    std::string err;   // what it wrote on its standard error
};

// How the child's standard input is set up.
enum hrt_child_stdin {
    HRT_CHILD_NULL,        // /dev/null
    HRT_CHILD_OPEN_PIPE,   // a pipe whose writer stays open and silent: a read would block
    HRT_CHILD_TERMINAL,    // a pseudo-terminal nobody types into: a read would block
};

inline hrt_child hrt_run_child(const std::function<void()>& body, hrt_child_stdin in = HRT_CHILD_NULL,
                               int seconds = 20)
{
    int out[2], err[2], inp[2] = {-1, -1};
    int master = -1, slave = -1;
    if (pipe(out) != 0 || pipe(err) != 0)
        return hrt_child{false, -1, 0, false, "", "pipe failed"};
    if (in == HRT_CHILD_OPEN_PIPE && pipe(inp) != 0)
        return hrt_child{false, -1, 0, false, "", "pipe failed"};
    if (in == HRT_CHILD_TERMINAL && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return hrt_child{false, -1, 0, false, "", "openpty failed"};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int fd0 = -1;
        if (in == HRT_CHILD_NULL)
            fd0 = open("/dev/null", O_RDONLY);
        else if (in == HRT_CHILD_OPEN_PIPE)
            fd0 = inp[0];
        else
            fd0 = slave;
        dup2(fd0, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        alarm(static_cast<unsigned>(seconds));
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    if (inp[0] >= 0)
        close(inp[0]);
    if (slave >= 0)
        close(slave);
    hrt_child r{false, -1, 0, false, "", ""};
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, (seconds + 5) * 1000) <= 0) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int st = 0;
    waitpid(pid, &st, 0);
    if (inp[1] >= 0)
        close(inp[1]);
    if (master >= 0)
        close(master);
    if (WIFEXITED(st)) {
        r.exited = true;
        r.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signo = WTERMSIG(st);
        if (r.signo == SIGALRM)
            r.timed_out = true;
    }
    return r;
}

// A fresh empty directory under the test's working directory.
inline std::string hrt_scratch_dir(const char* tag)
{
    std::string tmpl = std::string("scratch_") + tag + "_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        return ".";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return tmpl;
    return std::string(cwd) + "/" + tmpl;
}
