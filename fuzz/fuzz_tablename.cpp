// Table names with selectors: the bytes are parsed as a whole table name,
// and appended to the name of a small table (bracket groups, row and column
// selectors, extension numbers), which is then opened and read. They also
// name new tables: a row file, an extension added to a FITS file, and one
// replacing an extension ("[...,overwrite]"). A new table the library
// made and closed without an error must open again under its name, and
// the FITS file's other extensions must stay as they were.
#include <cstring>
#include <string>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/tbcodes.h"

namespace {

// A FITS file of two table extensions, A and B, made anew for each input.
std::string make_fits()
{
    const std::string path = fz_path("two.fits");
    for (const char* ext : {"[A]", "[B]"}) {
        const IRAFPointer tp = c_tbtopn((path + ext).c_str(), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        c_tbcdef1(tp, &cp, "v", "", "", DTYPE_INT, 1);
        c_tbtcre(tp);
        c_tbepti(tp, cp, 1, ext[1]);
        c_tbtclo(tp);
    }
    if (c_iraferr() != 0)
        fz_finding("tablename: cannot make %s: %s", path.c_str(), c_iraferrmsg());
    return path;
}

// Makes a table of one column under name; when that succeeds, it must open
// again.
void create(const std::string& name)
{
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_NEW, 0);
    if (c_iraferr() != 0 || tp == 0)
        return;
    IRAFPointer cp = 0;
    c_tbcdef1(tp, &cp, "n", "", "", DTYPE_INT, 1);
    bool ok = c_iraferr() == 0;
    c_tbtcre(tp);
    ok = ok && c_iraferr() == 0;
    if (ok) {
        c_tbepti(tp, cp, 1, 42);
        ok = c_iraferr() == 0;
    }
    c_tbtclo(tp);
    if (!ok || c_iraferr() != 0)
        return;
    const IRAFPointer again = c_tbtopn(name.c_str(), TMODE_READ, 0);
    if (c_iraferr() != 0 || again == 0)
        fz_finding("tablename: new table \"%s\" does not open again: %s", name.c_str(), c_iraferrmsg());
    c_tbtclo(again);
}

// A name built from parts whose parse is documented: a file part, then no
// bracket group, an extension number, an EXTNAME, "extension=n", or an
// EXTNAME with overwrite. c_tbparse must give back the file part, the
// bracket text as written, the extension number (-1 when none) and the
// length of the name.
void parse_parts(const uint8_t* data, size_t size)
{
    FzScript s{data, size, 0};
    static const char kFile[] = "abcxyz0189._-/";
    std::string file;
    const int len = 1 + s.pick(12);
    for (int k = 0; k < len; ++k)
        file += kFile[s.pick(static_cast<int>(sizeof kFile) - 1)];
    std::string word = "q";
    for (int k = s.pick(6); k > 0; --k)
        word += kFile[s.pick(10)];
    const int n = s.pick(400);
    std::string group;
    int hdu = -1;
    switch (s.pick(5)) {
    case 0: break;
    case 1: group = "[" + std::to_string(n) + "]"; hdu = n; break;
    case 2: group = "[" + word + "]"; break;
    case 3: group = "[extension=" + std::to_string(n + 1) + "]"; hdu = n + 1; break;
    default: group = "[" + word + ",overwrite]"; break;
    }
    const std::string name = file + group;
    char fname[1025] = "", brackets[1025] = "";
    int got_hdu = -7;
    const int got_len = c_tbparse(name.c_str(), fname, brackets, 1024, &got_hdu);
    if (c_iraferr() != 0 || file != fname || group != brackets || got_hdu != hdu ||
        got_len != static_cast<int>(name.size()))
        fz_finding("tablename: \"%s\" parses as file \"%s\", brackets \"%s\", extension %d, length %d (%s)",
                   name.c_str(), fname, brackets, got_hdu, got_len, c_iraferrmsg());
}

// The default extension: a binary table's name that has none gains ".tab"
// on its file part, ahead of any bracket; any other name is given back as
// it is. A name the buffer cannot hold is refused, never cut.
void default_extension(const std::string& name)
{
    char out[1025] = "";
    c_tbtext(name.c_str(), out, 1024);
    if (c_iraferr() != 0)
        return;
    char fname[1025] = "", brackets[1025] = "";
    int hdu = 0;
    c_tbparse(name.c_str(), fname, brackets, 1024, &hdu);
    const std::string with_tab = std::string(fname) + ".tab" + brackets;
    if (out != name && out != with_tab)
        fz_finding("tablename: \"%s\" with its default extension is \"%s\"", name.c_str(), out);
    // Room for the name as it is, not for the extension it gains.
    if (out == with_tab && name.size() < 1024) {
        char tight[1025];
        std::memset(tight, 'z', sizeof tight);
        c_tbtext(name.c_str(), tight, static_cast<int>(name.size()));
        if (c_iraferr() == 0)
            fz_finding("tablename: \"%s\" gained its extension in a buffer of %zu characters", name.c_str(),
                       name.size());
        if (tight[name.size() + 1] != 'z')
            fz_finding("tablename: the default extension of \"%s\" wrote past its buffer", name.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean("small.");
    const std::string text = fz_text(data, size, 1024);
    char fname[1025], extname[1025];
    int hdu = 0;
    c_tbparse(text.c_str(), fname, extname, 1024, &hdu);
    parse_parts(data, size);
    default_extension(text);
    default_extension(fz_path("tx") + text);
    fz_read_named(fz_small_table() + text);

    create(fz_path("new") + text);
    const std::string fits = make_fits();
    FzTable a, b;
    if (!fz_snapshot(fits + "[A]", a) || !fz_snapshot(fits + "[B]", b))
        fz_finding("tablename: %s does not read", fits.c_str());
    create(fits + text);
    create(fits + "[A" + text + ",overwrite]");
    create(fits + "[" + text + ",overwrite]");
    // What the names above did to A and B: each is gone, replaced, or as it
    // was; the one found by its name must be whole if it is the original.
    for (const auto* t : {&a, &b}) {
        const std::string ext = fits + (t == &a ? "[A]" : "[B]");
        FzTable now;
        if (fz_snapshot(ext, now) && now.cols.size() == 1 && now.cols[0].name == "v")
            fz_check(ext, *t, "extension beside the new tables");
    }
    return 0;
}
