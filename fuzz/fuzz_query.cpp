// The query template expander: the first line of the input is the
// template, the next one a string argument, the rest a list argument
// (arguments alternate string, list, list, string so that templates of
// both kinds find theirs). A template error is a fatal tool error, caught
// here as a refusal. A finished piece must fit the chunk size, and every
// piece but the last is longer than 60 characters and ends at a blank; a
// template with no character of the language's own expands to itself; a
// value quoted by enquote reads back as the value.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "src/velmlib/query.h"

namespace {

void receive(void* target, const char* piece)
{
    if (std::strlen(piece) > static_cast<size_t>(QUERY_CHUNKMAX))
        __builtin_trap();
    static_cast<std::vector<std::string>*>(target)->push_back(piece);
}

[[noreturn]] void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "fuzz finding: query: %s: [%s]\n", what, text.c_str());
    __builtin_trap();
}

// The value back from enquote's result: the quotes off, and with both kinds
// of quote inside, each doubled double quote made single again.
std::string unquoted(const std::string& q)
{
    if (q.size() < 2 || q.front() != q.back() || (q.front() != '"' && q.front() != '\''))
        fail("enquote gives no quoted text", q);
    std::string inner = q.substr(1, q.size() - 2);
    if (q.front() == '\'' || inner.find('\'') == std::string::npos)
        return inner;
    std::string out;
    for (size_t k = 0; k < inner.size(); ++k) {
        out += inner[k];
        if (inner[k] == '"' && k + 1 < inner.size() && inner[k + 1] == '"')
            ++k;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_catch_tool_errors();
    const std::string text = fz_text(data, size, 4096);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    const std::string format = lines[0];
    const std::string value = lines.size() > 1 ? lines[1] : "";
    std::vector<const char*> list;
    for (size_t i = 2; i < lines.size(); ++i)
        if (!lines[i].empty())
            list.push_back(lines[i].c_str());
    list.push_back("");
    const qry_arg args[] = {qry_value(value.c_str()), qry_value(list.data()), qry_value(list.data()),
                            qry_value(value.c_str())};
    std::vector<std::string> pieces;
    bool expanded = false;
    try {
        expand_qry(format.c_str(), args, 4, receive, &pieces);
        expanded = true;
    } catch (const fz_tool_error&) {
    }
    if (expanded) {
        std::string all;
        for (size_t k = 0; k < pieces.size(); ++k) {
            if (k + 1 < pieces.size() && (pieces[k].size() <= 60 || pieces[k].back() != ' '))
                fail("a piece before the last is short or ends within a word", pieces[k]);
            all += pieces[k];
        }
        if (format.find_first_of("\\{}[]^") == std::string::npos && all != format)
            fail("a plain template does not expand to itself", all);
    }
    try {
        const std::string quoted = enquote(value.c_str());
        if (unquoted(quoted) != value)
            fail("enquote's text does not read back as the value", quoted);
    } catch (const fz_tool_error&) {
    }
    return 0;
}
