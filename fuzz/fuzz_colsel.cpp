// Column selectors. The input's first bytes name the columns of a small
// table; the next ones choose a selector of names the target can resolve
// itself (a list in any order, its negation, a name with a trailing "*"),
// and the columns tcsopen returns must be the expected ones, in order.
// The whole input is then also opened as selector text (anything may be
// refused, nothing may crash) and as "[c:...]" in a table name.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/selector/tcs.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int kMaxCols = 8;

// Distinct names of lower-case letters and digits, starting with a letter.
std::vector<std::string> draw_names(FzScript& s)
{
    std::vector<std::string> names;
    const int n = 1 + s.pick(kMaxCols);
    while (static_cast<int>(names.size()) < n && !s.done()) {
        std::string name(1, static_cast<char>('a' + s.pick(4)));
        const int len = s.pick(4);
        for (int k = 0; k < len; ++k)
            name += "ab1"[s.pick(3)];
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    if (names.empty())
        names.push_back("a");
    return names;
}

std::string make_table(const std::vector<std::string>& names)
{
    const std::string path = fz_path("cols.tab");
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    for (size_t c = 0; c < names.size(); ++c) {
        IRAFPointer cp = 0;
        c_tbcdef1(tp, &cp, names[c].c_str(), "", "", c % 2 == 0 ? DTYPE_DOUBLE : DTYPE_INT, 1 + static_cast<int>(c % 3));
    }
    c_tbtcre(tp);
    c_tbtclo(tp);
    if (c_iraferr() != 0)
        fz_finding("colsel: cannot make the table: %s", c_iraferrmsg());
    return path;
}

// A selector and the columns (indexes into names) it must give, in order.
struct Choice {
    std::string text;
    std::vector<size_t> cols;
};

Choice draw_choice(FzScript& s, const std::vector<std::string>& names)
{
    Choice ch;
    const int kind = s.pick(3);
    if (kind == 2) {
        // A prefix with "*": every column whose name starts so, in table order.
        const std::string& base = names[static_cast<size_t>(s.pick(static_cast<int>(names.size())))];
        const std::string prefix = base.substr(0, 1 + static_cast<size_t>(s.pick(static_cast<int>(base.size()))));
        ch.text = prefix + "*";
        for (size_t c = 0; c < names.size(); ++c)
            if (names[c].compare(0, prefix.size(), prefix) == 0)
                ch.cols.push_back(c);
        return ch;
    }
    std::vector<size_t> listed;
    const int n = 1 + s.pick(static_cast<int>(names.size()));
    for (int k = 0; k < n; ++k) {
        const size_t c = static_cast<size_t>(s.pick(static_cast<int>(names.size())));
        if (std::find(listed.begin(), listed.end(), c) == listed.end())
            listed.push_back(c);
    }
    for (size_t k = 0; k < listed.size(); ++k)
        ch.text += (k == 0 ? "" : ", ") + names[listed[k]];
    if (kind == 0 || listed.size() == names.size()) {
        ch.cols = listed;
        return ch;
    }
    ch.text = "!" + ch.text;
    for (size_t c = 0; c < names.size(); ++c)
        if (std::find(listed.begin(), listed.end(), c) == listed.end())
            ch.cols.push_back(c);
    return ch;
}

void check_choice(const std::string& path, const std::vector<std::string>& names, const Choice& ch)
{
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_READ, 0);
    const std::vector<XCHAR> text = fz_wide(ch.text);
    int descrip[kMaxCols + 1];
    int ncols = 0;
    hrt_errrec err{};
    if (hrt_iferr([&] { tcsopen(tp, text.data(), descrip, ncols, kMaxCols + 1); }, &err))
        fz_finding("colsel: \"%s\" refused: %s", ch.text.c_str(), err.message);
    if (ncols != static_cast<int>(ch.cols.size()))
        fz_finding("colsel: \"%s\" gives %d columns, %zu expected", ch.text.c_str(), ncols, ch.cols.size());
    for (int i = 0; i < ncols; ++i) {
        char name[100] = "";
        c_tbcigt(tcscolumn(descrip[i]), CPAR_NAME, name, 99);
        const std::string& want = names[ch.cols[static_cast<size_t>(i)]];
        if (want != name)
            fz_finding("colsel: \"%s\": column %d is %s, expected %s", ch.text.c_str(), i + 1, name, want.c_str());
    }
    tcsclose(descrip, ncols);
    c_tbtclo(tp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean();
    FzScript s{data, size, 0};
    const std::vector<std::string> names = draw_names(s);
    const std::string path = make_table(names);
    check_choice(path, names, draw_choice(s, names));

    // The bytes as selector text, on the same table.
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_READ, 0);
    const std::string text = fz_text(data, size, 1024);
    const std::vector<XCHAR> sel = fz_wide(text);
    int descrip[64];
    int ncols = 0;
    if (!hrt_iferr([&] { tcsopen(tp, sel.data(), descrip, ncols, 64); })) {
        for (int i = 0; i < ncols; ++i) {
            int first, last, inc;
            tcscolumn(descrip[i]);
            for (int a = 1; a <= tcsndim(descrip[i]); ++a)
                tcsaxis(descrip[i], a, first, last, inc);
        }
        tcsclose(descrip, ncols);
    }
    c_tbtclo(tp);
    fz_read_named(path + "[c:" + text + "]");
    return 0;
}
