// Table-name selector split: up to three bracket groups follow the file
// part; "[row:...]" and "[column:...]" (any unambiguous abbreviation of the
// kind) are selectors, every other group stays behind the file part.
#include "lib/tbtables/selector/rdselect.h"

#include <string>

#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"

namespace {

constexpr int GROUP_CHARS = 255;  // one bracket group

// Index (1 row, 2 column) of the selector kind that the text before the
// colon names, exactly or as an unambiguous abbreviation; 0 otherwise.
int selector_kind(const XCHAR* group, int colon) {
    XCHAR kind[GROUP_CHARS + 1];
    tbstrcpy(kind, group, colon);
    XCHAR entry[16];
    int k = hrt_strdic(kind, entry, 15, "|row|column|");
    return k > 0 ? k : 0;
}

// Appends "[text]" to root within maxch characters.
void append_group(XCHAR* root, int maxch, const XCHAR* group) {
    int n = tbstrlen(root);
    auto put = [&](XCHAR c) {
        if (n < maxch) root[n++] = c;
    };
    put('[');
    for (int i = 0; group[i] != 0; i++) put(group[i]);
    put(']');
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
        if (n < maxch) text[n++] = c;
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
    int n = len < maxch ? len : maxch;
    for (int i = 0; i < n; i++) root[i] = name[i];
    root[n] = 0;
    rowsel[0] = 0;
    colsel[0] = 0;

    XCHAR groups[3][GROUP_CHARS + 1];
    int ngroups = 0;
    int position = len + 1;
    while (ngroups < 3 && nextbk(name, position, groups[ngroups], GROUP_CHARS) == 1) ngroups++;

    for (int g = 0; g < ngroups; g++) {
        const XCHAR* group = groups[g];
        int colon = 0;
        while (group[colon] != 0 && group[colon] != ':') colon++;
        int kind = group[colon] == ':' ? selector_kind(group, colon) : 0;
        XCHAR* dest = kind == 1 ? rowsel : kind == 2 ? colsel : nullptr;
        if (dest == nullptr) {
            append_group(root, maxch, group);
        } else if (dest[0] == 0) {
            tbstrcpy(dest, group + colon + 1, maxch);
        } else {
            tb_errorf(TERR_GENERAL, "Unrecognized selector (%s)", tbstrto8(name).c_str());
        }
    }
}
