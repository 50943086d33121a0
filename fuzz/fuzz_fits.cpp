// FITS files from bytes opened through the table library: the first table
// extension, the primary header, and extensions by number and name. Then,
// when the file's table extensions are small enough to hold in a model, a
// script made of the input's last bytes changes them: cells put in every
// type, rows appended, columns and header keywords added, extensions
// appended, deleted and replaced, one copied and the copy renamed. Every
// extension is read back against the model (the untouched ones unchanged),
// and the primary header is unchanged.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/tbcodes.h"

namespace {

constexpr size_t kScript = 64;
constexpr size_t kBlock = 2880;  // a FITS file is whole blocks of this size
constexpr int kMaxExt = 5;

// A table extension of the model: found by number, or by the EXTNAME the
// script gave it when it appended it.
struct Ext {
    FzTable t;
    std::string extname;
};

std::string address(const std::string& path, const std::vector<Ext>& exts, size_t k)
{
    if (!exts[k].extname.empty())
        return path + "[" + exts[k].extname + "]";
    return path + "[" + std::to_string(k + 1) + "]";
}

void update_fits(const std::string& path, FzScript& s)
{
    std::vector<Ext> exts;
    for (int k = 1; k <= kMaxExt; ++k) {
        Ext e;
        if (!fz_snapshot(path + "[" + std::to_string(k) + "]", e.t))
            break;
        exts.push_back(std::move(e));
    }
    FzTable primary;
    if (exts.empty() || !fz_snapshot(path + "[0]", primary))
        return;
    // Extensions found by number come first; appended ones go after them.
    int appended = 0;
    for (int op = 0; op < 4 && !s.done(); ++op) {
        const int kind = s.pick(5);
        const size_t k = static_cast<size_t>(s.pick(static_cast<int>(exts.size())));
        const bool numbered = exts.empty() ? false : exts[k].extname.empty();
        if (std::getenv("FZ_TRACE") != nullptr)
            std::fprintf(stderr, "extension change %d on %zu of %zu\n", kind, k + 1, exts.size());
        if (kind == 0 && !exts.empty()) {
            const std::string name = address(path, exts, k);
            const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_UPDATE, 0);
            if (c_iraferr() != 0 || tp == 0) {
                // Reading takes a file whose HDUs do not follow one another
                // as declared; a change refuses it and leaves it as it was,
                // which the final reads check.
                if (std::strstr(c_iraferrmsg(), "is damaged") != nullptr)
                    continue;
                fz_finding("%s does not open for update: %s", name.c_str(), c_iraferrmsg());
            }
            // A FITS change is whole or not at all: a close that fails
            // (on a file it finds damaged when it checks the changed
            // layout, say) leaves the extension as it was before the open.
            const FzTable before = exts[k].t;
            fz_change(tp, exts[k].t, s, 8);
            c_tbtclo(tp);
            if (std::getenv("FZ_TRACE") != nullptr)
                std::fprintf(stderr, "close: %s\n", c_iraferr() != 0 ? c_iraferrmsg() : "done");
            if (c_iraferr() != 0)
                exts[k].t = before;
        } else if (kind == 1) {
            Ext e;
            e.extname = "FZNEW" + std::to_string(++appended);
            if (fz_new_table(path + "[" + e.extname + "]", e.t, s))
                exts.push_back(std::move(e));
        } else if (kind == 2 && numbered) {
            c_tbtdel(address(path, exts, k).c_str());
            if (std::getenv("FZ_TRACE") != nullptr)
                std::fprintf(stderr, "delete: %s\n", c_iraferr() != 0 ? c_iraferrmsg() : "done");
            if (c_iraferr() == 0)
                exts.erase(exts.begin() + static_cast<long>(k));
        } else if (kind == 3 && numbered) {
            Ext e;
            const std::string name = path + "[" + std::to_string(k + 1) + ",overwrite]";
            if (fz_new_table(name, e.t, s))
                exts[k] = std::move(e);
        } else if (kind == 4 && !exts.empty()) {
            const std::string copy = fz_path("copy.fits");
            const std::string moved = fz_path("moved.fits");
            fz_clean("in.");
            c_tbtcpy(address(path, exts, k).c_str(), copy.c_str());
            if (c_iraferr() != 0)
                continue;
            const FzTable copied = fz_as_binary_table(exts[k].t);
            fz_check(copy + "[1]", copied, "extension copied");
            c_tbtren(copy.c_str(), moved.c_str());
            if (c_iraferr() == 0)
                fz_check(moved + "[1]", copied, "copy renamed");
        }
    }
    for (size_t k = 0; k < exts.size(); ++k)
        fz_check(address(path, exts, k), exts[k].t, "after the extension changes");
    fz_check(path + "[0]", primary, "primary header after the extension changes");
    // The primary header alone into a new file, which must read.
    int copied = 0;
    const std::string pri = fz_path("primary.fits");
    c_tbfpri(path.c_str(), pri.c_str(), &copied);
    if (c_iraferr() == 0 && copied != 0)
        fz_read_named(pri + "[0]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean();
    const std::string path = fz_path("in.fits");
    fz_write(path, data, size);
    fz_read_named(path);
    fz_read_named(path + "[0]");
    fz_read_named(path + "[2]");
    fz_read_named(path + "[EVENTS]");
    const size_t n = std::min(size, kScript);
    FzScript s{data + size - n, n, 0};
    // A file with bytes after its last HDU is refused for any change, so the
    // changes go to its whole blocks (the script bytes past them dropped);
    // less than a block is no FITS file to change.
    if (size < kBlock)
        return 0;
    if (size % kBlock != 0)
        fz_write(path, data, size - size % kBlock);
    update_fits(path, s);
    return 0;
}
