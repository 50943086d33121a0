// The query template expander: the first line of the input is the
// template, the next one a string argument, the rest a list argument
// (arguments alternate string, list, list, string so that templates of
// both kinds find theirs). A template error is a fatal tool error, caught
// here as a refusal; a finished piece must fit the chunk size.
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
    ++*static_cast<int*>(target);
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
    int pieces = 0;
    try {
        expand_qry(format.c_str(), args, 4, receive, &pieces);
    } catch (const fz_tool_error&) {
    }
    try {
        enquote(value.c_str());
    } catch (const fz_tool_error&) {
    }
    return 0;
}
