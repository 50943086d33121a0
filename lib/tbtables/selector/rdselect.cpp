// Table-name selector split: up to three bracket groups follow the file
// part; "[row:...]" and "[column:...]" (any unambiguous abbreviation of the
// kind) are selectors, every other group stays behind the file part.
#include "lib/tbtables/selector/rdselect.h"

#include <string>
#include <vector>

#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"

namespace {

constexpr int KIND_CHARS = 15;  // "row" and "column" and their abbreviations

// Index (1 row, 2 column) of the selector kind that the text before the
// colon names, exactly or as an unambiguous abbreviation; 0 otherwise.
int selector_kind(const XCHAR* group, int colon) {
    if (colon > KIND_CHARS) return 0;
    XCHAR kind[KIND_CHARS + 1];
    tbstrcpy(kind, group, colon);
    XCHAR entry[16];
    int k = hrt_strdic(kind, entry, 15, "|row|column|");
    return k > 0 ? k : 0;
}

// A name cut to a buffer would name another table or select other rows, so
// text that does not fit is refused.
[[noreturn]] void too_long(const XCHAR* name) {
    tb_errorf(TERR_GENERAL, "Table name or selector is too long (%s)", tbstrto8(name).c_str());
}

// Appends "[text]" to root, which holds maxch characters.
void append_group(const XCHAR* name, XCHAR* root, int maxch, const XCHAR* group) {
    int n = tbstrlen(root);
    if (n + tbstrlen(group) + 2 > maxch) too_long(name);
    root[n++] = '[';
    for (int i = 0; group[i] != 0; i++) root[n++] = group[i];
    root[n++] = ']';
    root[n] = 0;
}

}  // namespace

int nextbk(const XCHAR* name, int& position, XCHAR* text, int maxch) {
    int p = position - 1;
    text[0] = 0;
    if (name[p] != '[') return 0;
    int level = 1, n = 0;
    for (p++; name[p] != 0; p++) {
        XCHAR c = name[p];
        bool escaped = name[p - 1] == '\\';
        if (c == '[' && !escaped) level++;
        if (c == ']' && !escaped && --level == 0) {
            text[n] = 0;
            position = p + 2;
            return 1;
        }
        if (n >= maxch) {
            text[n] = 0;
            too_long(name);
        }
        text[n++] = c;
    }
    text[n] = 0;
    tb_errorf(TERR_GENERAL, "No closing bracket (%s)", tbstrto8(name).c_str());
}

void rdselect(const XCHAR* name, XCHAR* root, XCHAR* rowsel, XCHAR* colsel, int maxch) {
    int len = 0;
    while (name[len] != 0 && name[len] != '[') {
        if (name[len] == '\\' && name[len + 1] != 0) len++;
        len++;
    }
    root[0] = 0;
    rowsel[0] = 0;
    colsel[0] = 0;
    if (len > maxch) too_long(name);
    for (int i = 0; i < len; i++) root[i] = name[i];
    root[len] = 0;

    // Each group holds at most the whole name.
    int room = tbstrlen(name);
    std::vector<XCHAR> groups[3];
    int ngroups = 0;
    int position = len + 1;
    for (; ngroups < 3; ngroups++) {
        groups[ngroups].assign(static_cast<size_t>(room) + 1, 0);
        if (nextbk(name, position, groups[ngroups].data(), room) != 1) break;
    }

    for (int g = 0; g < ngroups; g++) {
        const XCHAR* group = groups[g].data();
        int colon = 0;
        while (group[colon] != 0 && group[colon] != ':') colon++;
        int kind = group[colon] == ':' ? selector_kind(group, colon) : 0;
        XCHAR* dest = kind == 1 ? rowsel : kind == 2 ? colsel : nullptr;
        if (dest == nullptr) {
            append_group(name, root, maxch, group);
        } else if (dest[0] == 0) {
            if (tbstrlen(group + colon + 1) > maxch) too_long(name);
            tbstrcpy(dest, group + colon + 1, maxch);
        } else {
            tb_errorf(TERR_GENERAL, "Unrecognized selector (%s)", tbstrto8(name).c_str());
        }
    }
}
