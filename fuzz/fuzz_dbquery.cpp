// The database layer's statement text: parameters substituted into a
// statement, the statement lowered outside its quotes, and the transaction
// count read from it. The input gives a parameter's name and string value
// and the text around it. A string value must arrive as one quoted literal
// that reads back as the value (trailing blanks dropped), so that no value
// can end its quotes and add to the statement; the statement's own text is
// lowered outside quotes and kept inside them.
#include <string>

#include "dbaccess/qorx.h"
#include "dbaccess/qorx_internal.h"
#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr int kSlot = 1;

std::string literal(std::string v)
{
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    std::string out = "'";
    for (char c : v) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string lowered(std::string v)
{
    for (auto& c : v)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    const std::string text = fz_text(data, size, 4096);
    // name, then a newline and the value; what follows the value's line is
    // statement text without quotes or markers.
    const size_t nl = text.find('\n');
    std::string name = "p";
    for (char c : text.substr(0, std::min<size_t>(nl, 20)))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
    std::string value = nl == std::string::npos ? "" : text.substr(nl + 1);
    std::string tail;
    const size_t nl2 = value.find('\n');
    if (nl2 != std::string::npos) {
        for (char c : value.substr(nl2 + 1))
            if (c != '\'' && c != '"' && c != '@' && c != '\n' && !(c >= 'a' && c <= 'z') &&
                !(c >= '0' && c <= '9') && c != '_' && c != '$')
                tail += c;
        value.resize(nl2);
    }
    qorx::g_slot[kSlot].param_marker = '@';
    qorx::Context& ctx = qorx::g_ctx[kSlot];
    qorx::ParamEntry p{};
    p.name = name;
    p.type = QORX_STRING_TYPE;
    p.is_null = 0;
    p.length = static_cast<int>(value.size());
    p.bytes = value;
    ctx.params.assign(1, p);
    ctx.padded_strings = 0;
    tail = " " + tail;
    const std::string statement = "SELECT A FROM T WHERE B = @" + name + tail + " AND C = 'K@Y' AND D = \"Q\"";
    ctx.query_buffer = statement;
    const int rc = qorx::substitute_params(kSlot);
    const std::string want = "select a from t where b = " + literal(value) + lowered(tail) +
                             " and c = 'K@Y' and d = \"Q\"";
    if (rc != 0 || ctx.query_buffer != want) {
        // A statement past the layer's limit is refused.
        if (rc != 0 && want.size() >= static_cast<size_t>(qorx::kQueryMax - 1)) {
            ctx.params.clear();
            return 0;
        }
        fz_finding("dbquery: [%s] with @%s = [%s] gives [%s] (%d), expected [%s]", statement.c_str(), name.c_str(),
                   value.c_str(), ctx.query_buffer.c_str(), rc, want.c_str());
    }
    qorx::count_transactions(kSlot, " " + text + " ");
    qorx::g_slot[kSlot].trans_depth = 0;
    ctx.params.clear();
    return 0;
}
