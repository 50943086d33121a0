/*
 * Answers variable lookups from a process-wide map laid over the process environment. hrt_envset
 * and scan_line fill the map, and hrt_envget is the one lookup that the copying and yes/no forms
 * build on. hrt_envscan_file gathers whole lines from the file layer, passes them to scan_line,
 * and closes its handle before passing on an error.
 */
#include "lib/hostrt/hrt_env.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"

namespace {

std::map<std::string, std::string>& table()
{
    // Built at the first call, so static initialisers elsewhere can already use it.
    static auto* t = new std::map<std::string, std::string>;  // usable from exit handlers
    return *t;
}

// Default of "tmp" when neither the environment file nor the process sets it.
const char* tmp_default()
{
    static std::string dir;
    // Worked out once and kept, so a later change of TMPDIR has no effect.
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        // A relative or empty TMPDIR is ignored. The closing slash lets a file name be appended
        // directly: "/var/x" becomes "/var/x/".
        dir = (t != nullptr && t[0] == '/') ? t : "/tmp";
        if (dir.back() != '/')
            dir.push_back('/');
    }
    return dir.c_str();
}

bool is_name_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_name_char(char c)
{
    return is_name_start(c) || (c >= '0' && c <= '9');
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

[[noreturn]] void bad_line(const char* path, long lineno)
{
    hrt_errorf(HRT_ERR_ENVFILE, "syntax error in environment file %s, line %ld", path, lineno);
}

// One "set name = value" line; anything that is not such a line is skipped.
void scan_line(const std::string& line, const char* path, long lineno)
{
    size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    if (i == line.size() || line[i] == '#')
        return;
    // The word must end after "set": "settle = 1" is skipped, while a bare "set" goes on and fails
    // for want of a name.
    if (line.compare(i, 3, "set") != 0 || (i + 3 < line.size() && !is_blank(line[i + 3])))
        return;
    i += 3;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    if (i == line.size() || !is_name_start(line[i]))
        bad_line(path, lineno);
    const size_t n0 = i;
    while (i < line.size() && is_name_char(line[i]))
        ++i;
    const std::string name = line.substr(n0, i - n0);
    while (i < line.size() && is_blank(line[i]))
        ++i;
    if (i == line.size() || line[i] != '=')
        bad_line(path, lineno);
    ++i;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    std::string value;
    // Quotes keep leading and trailing blanks. There is no escape character: the value ends at the
    // next quote, and only blanks may follow it.
    if (i < line.size() && line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos)
            bad_line(path, lineno);
        value = line.substr(i + 1, close - i - 1);
        for (size_t k = close + 1; k < line.size(); ++k)
            if (!is_blank(line[k]))
                bad_line(path, lineno);
    } else {
        // Trimming also removes the newline. Inner blanks and a later '#' stay in the value, and
        // "set a =" defines a as empty.
        size_t end = line.size();
        while (end > i && is_blank(line[end - 1]))
            --end;
        value = line.substr(i, end - i);
    }
    table()[name] = value;
}

}  // namespace

const char* hrt_envget(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const auto it = table().find(name);
    if (it != table().end())
        return it->second.c_str();
    const char* v = std::getenv(name);
    if (v != nullptr)
        return v;
    if (std::strcmp(name, "tmp") == 0)
        return tmp_default();
    return nullptr;
}

long hrt_envgets(const char* name, char* out, size_t maxch)
{
    const char* v = hrt_envget(name);
    if (v == nullptr) {
        out[0] = 0;
        return -1;
    }
    // A value longer than maxch is cut silently, and the length returned is that of the cut text.
    size_t n = 0;
    for (; n < maxch && v[n] != 0; ++n)
        out[n] = v[n];
    out[n] = 0;
    return static_cast<long>(n);
}

bool hrt_envgetb(const char* name)
{
    const char* v = hrt_envget(name);
    return v != nullptr && std::strcmp(v, "yes") == 0;
}

void hrt_envset(const char* name, const char* value)
{
    if (name == nullptr || name[0] == 0)
        return;
    // A null value defines the variable as empty, which still hides one of the same name in the
    // process environment.
    table()[name] = value != nullptr ? value : "";
}

void hrt_envclear()
{
    // Pointers that hrt_envget returned into the map are invalid after this.
    table().clear();
}

void hrt_envscan_file(const char* path)
{
    // Opened outside the catching level: a failure here unwinds straight to the caller, with no
    // handle to close.
    const int fd = hrt_open(path, HRT_READ_ONLY, HRT_TEXT_FILE);
    std::string line;
    char buf[1024];
    long lineno = 0;
    hrt_errrec caught{};
    const bool failed = hrt_iferr([&] {
        for (;;) {
            const long n = hrt_getline(fd, buf, sizeof buf - 1);
            if (n == HRT_EOF)
                break;
            line.append(buf, static_cast<size_t>(n));
            if (line.back() != '\n')
                continue;  // the rest of a long line comes next
            scan_line(line, path, ++lineno);
            line.clear();
        }
        // A last line without a newline is still obeyed.
        if (!line.empty())
            scan_line(line, path, ++lineno);
    }, &caught);
    // Reached on success and failure alike, because the level above stops the unwinding; the error
    // is raised again only once the handle is closed.
    hrt_close(fd);
    if (failed)
        hrt_error(caught);
}
