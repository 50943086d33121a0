// What processes killed in the middle of replacements leave behind, made by
// the replacement's own routine in a child that ends before its commits: a
// sweep removes only temporaries that carry their maker's mark, so a stale
// temporary planted by hand would prove nothing.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_replace.h"

struct hrt_leftover {
    std::string target;           // the file the killed change replaced
    const char* prefix;           // its temporaries' prefix
    const char* ext = "";         // and extension (file form)
    int form = HRT_REPLACE_FILE;  // HRT_REPLACE_DIR: a private directory holding the file
    std::string bytes;            // what was written before the end
};

// The names (inside each target's directory) of the temporaries, or private
// directories, that one process made for `what` and left when it ended.
// Made in one process so that none sweeps another's; "" for one not made.
inline std::vector<std::string> hrt_left_by_killed(const std::vector<hrt_leftover>& what)
{
    int p[2];
    if (::pipe(p) != 0)
        return std::vector<std::string>(what.size());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(p[0]);
        std::vector<hrt_replace> reps(what.size());
        std::string out;
        for (size_t i = 0; i < what.size(); ++i) {
            hrt_replace& r = reps[i];
            const hrt_leftover& w = what[i];
            if (!hrt_iferr([&] { hrt_replace_begin(r, w.target, w.prefix, w.ext, w.form); })) {
                if (w.form == HRT_REPLACE_DIR) {
                    std::ofstream(r.temp) << w.bytes;
                    out += r.pleaf;
                } else if (::write(r.fd, w.bytes.data(), w.bytes.size()) == static_cast<ssize_t>(w.bytes.size())) {
                    out += r.leaf;
                }
            }
            out += '\n';
        }
        const bool ok = ::write(p[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        std::_Exit(ok ? 0 : 1);  // no destructors: as a killed process
    }
    ::close(p[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    ::close(p[0]);
    ::waitpid(child, nullptr, 0);
    std::vector<std::string> leaves;
    for (size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
        leaves.push_back(got.substr(at, nl - at));
    leaves.resize(what.size());
    return leaves;
}

// One of them.
inline std::string hrt_left_by_killed(const hrt_leftover& what)
{
    return hrt_left_by_killed(std::vector<hrt_leftover>{what})[0];
}
