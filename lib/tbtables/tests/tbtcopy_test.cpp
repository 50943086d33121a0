// Copy, rename and delete of whole tables by name: conversions between
// kinds, byte copies, FITS extensions, and the errors that must leave the
// source and any existing destination as they were.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_replace.h"
#include "lib/hostrt/tests/hrt_leftover.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

class Copy : public TbScratchDir {
protected:
    void SetUp() override {
        TbScratchDir::SetUp();
        unsetenv("clobber");
    }
    void TearDown() override {
        unsetenv("clobber");
        TbScratchDir::TearDown();
    }
    std::string p(const std::string& n) const { return path(n); }
    bool exists(const std::string& n) const { return std::filesystem::exists(path(n)); }
    void text_file(const std::string& n, const std::string& text) {
        write_bytes(n, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A row-ordered table of an int and a text column, rows 1..nrows.
    void make_tab(const std::string& n, int nrows) {
        IRAFPointer tp = tbtopn(X(p(n).c_str()), TMODE_NEW, 0);
        IRAFPointer ci = 0, ct = 0;
        tbcdef1(tp, ci, X("val"), X(""), X(""), DTYPE_INT, 1);
        tbcdef1(tp, ct, X("s"), X(""), X(""), -6, 1);
        tbtcre(tp);
        tbhadi(tp, X("answer"), 42);
        for (int r = 1; r <= nrows; r++) {
            tbepti(tp, ci, r, r * 10);
            tbeptt(tp, ct, r, X(("r" + std::to_string(r)).c_str()));
        }
        tbtclo(tp);
    }
    // Column 1 of every row, and the kind, of the named table.
    std::vector<int> column1(const std::string& name, int* kind = nullptr) {
        IRAFPointer tp = tbtopn(X(name.c_str()), TMODE_READ, 0);
        std::vector<int> v(static_cast<size_t>(tbpsta(tp, TPAR_NROWS)));
        for (size_t r = 0; r < v.size(); r++) tbegti(tp, tbcnum(tp, 1), static_cast<int>(r) + 1, v[r]);
        if (kind != nullptr) *kind = tbpsta(tp, TPAR_TABLE_TYPE);
        tbtclo(tp);
        return v;
    }
    int fits_hdus(const std::string& n) {
        fitsfile* f = nullptr;
        int status = 0, count = 0;
        fits_open_file(&f, path(n).c_str(), READONLY, &status);
        fits_get_num_hdus(f, &count, &status);
        fits_close_file(f, &status);
        return status == 0 ? count : -1;
    }
};

TEST_F(Copy, TextTableGoesToTheKindTheOutputNameCallsFor) {
    text_file("t.txt", "1 a\n2 b\n3 c\n");
    tbtcpy(X(p("t.txt").c_str()), X(p("out.tab").c_str()));
    int kind = 0;
    EXPECT_EQ(column1(p("out.tab"), &kind), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(kind, TKIND_ROW_ORDERED);

    tbtcpy(X(p("t.txt").c_str()), X(p("out.dat").c_str()));
    EXPECT_EQ(bytes("out.dat"), bytes("t.txt"));

    tbtcpy(X(p("t.txt").c_str()), X(p("out.fits").c_str()));
    EXPECT_EQ(column1(p("out.fits[t.txt]"), &kind), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(kind, TKIND_FITS);
}

TEST_F(Copy, RowOrderedCopiesBytesOrSelectedRows) {
    make_tab("a.tab", 4);
    tbtcpy(X(p("a.tab").c_str()), X(p("b.tab").c_str()));
    EXPECT_EQ(bytes("b.tab"), bytes("a.tab"));
    tbtcpy(X(p("a.tab[r:val = 30:40]").c_str()), X(p("c.tab").c_str()));
    EXPECT_EQ(column1(p("c.tab")), (std::vector<int>{30, 40}));
    IRAFPointer tp = tbtopn(X(p("c.tab").c_str()), TMODE_READ, 0);
    EXPECT_EQ(tbhgti(tp, X("answer")), 42);
    tbtclo(tp);
    // The default extension is found for the input; a text output has no
    // extension to name.
    Caught e = catch_tb([&] { tbtcpy(X(p("a").c_str()), X(p("d.txt[x]").c_str())); });
    EXPECT_NE(e.msg.find("no extensions"), std::string::npos) << e.msg;
    tbtcpy(X(p("a[r:]").c_str()), X(p("d.txt").c_str()));
    EXPECT_EQ(column1(p("d.txt")), (std::vector<int>{10, 20, 30, 40}));
}

TEST_F(Copy, FitsExtensionsAreAddedNamedAndDeleted) {
    make_tab("a.tab", 2);
    make_tab("b.tab", 3);
    tbtcpy(X(p("a.tab").c_str()), X(p("f.fits").c_str()));
    tbtcpy(X(p("b.tab").c_str()), X(p("f.fits").c_str()));
    EXPECT_EQ(fits_hdus("f.fits"), 3);
    // An input whose header names its extension keeps that name.
    tbtcpy(X(p("f.fits[b.tab]").c_str()), X(p("g.fits").c_str()));
    EXPECT_EQ(column1(p("g.fits[b.tab]")), (std::vector<int>{10, 20, 30}));

    Caught e = catch_tb([&] { tbtdel(X(p("f.fits").c_str())); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_NE(e.msg.find("can't delete entire FITS file"), std::string::npos) << e.msg;
    EXPECT_EQ(fits_hdus("f.fits"), 3);
    tbtdel(X(p("f.fits[1]").c_str()));
    EXPECT_EQ(fits_hdus("f.fits"), 2);
    EXPECT_EQ(column1(p("f.fits[1]")), (std::vector<int>{10, 20, 30}));
}

TEST_F(Copy, DeleteAndRename) {
    make_tab("t.tab", 2);
    tbtdel(X(p("t").c_str()));
    EXPECT_FALSE(exists("t.tab"));

    make_tab("a.tab", 2);
    tbtren(X(p("a.tab").c_str()), X(p("b.tab").c_str()));
    EXPECT_FALSE(exists("a.tab"));
    EXPECT_EQ(column1(p("b.tab")), (std::vector<int>{10, 20}));

    // A new name whose file cannot be made keeps the old table.
    std::vector<uint8_t> before = bytes("b.tab");
    EXPECT_NE(catch_tb([&] { tbtren(X(p("b.tab").c_str()), X(p("no/such/dir/c.tab").c_str())); }).code, 0);
    EXPECT_EQ(bytes("b.tab"), before);
}

// A name that selects an extension deletes that extension of a FITS file;
// a file of another kind holds no extension, so the whole file is kept
// rather than taken for the extension named.
TEST_F(Copy, DeletingAnExtensionOfAFileWithoutExtensionsKeepsTheFile) {
    make_tab("t.tab", 2);
    const std::string text_rows = "1 2\n3 4\n";
    write_bytes("x.fits", std::vector<uint8_t>(text_rows.begin(), text_rows.end()));
    for (const char* name : {"t.tab[1]", "t.tab[EVENTS]", "x.fits[3]", "x.fits[A,2]"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> tab = bytes("t.tab"), text = bytes("x.fits");
        Caught e = catch_tb([&] { tbtdel(X(p(name).c_str())); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find("no extensions"), std::string::npos) << e.msg;
        EXPECT_EQ(bytes("t.tab"), tab);
        EXPECT_EQ(bytes("x.fits"), text);
    }
}

TEST_F(Copy, ErrorsLoseNothing) {
    make_tab("a.tab", 2);
    make_tab("b.tab", 3);
    {
        IRAFPointer tp = tbtopn(X(p("arr.fits[a]").c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("v"), X(""), X(""), DTYPE_INT, 3);
        tbtcre(tp);
        tbtclo(tp);
    }
    std::vector<uint8_t> arr = bytes("arr.fits");
    // An empty file takes a new text table.
    text_file("x.txt", "");
    std::vector<uint8_t> a = bytes("a.tab"), b = bytes("b.tab");
    struct Case {
        const char* what;
        std::string in, out;
        bool clobber;
        const char* msg;  // the message, when one is fixed
    } cases[] = {
        {"missing input", p("none.tab"), p("x.tab"), false, ""},
        {"blank output", p("a.tab"), "   ", false, ""},
        {"existing output without clobber", p("a.tab"), p("b.tab"), false, ""},
        {"table onto itself", p("a.tab"), p("a.tab"), true, ""},
        {"output in a missing directory", p("a.tab"), p("no/dir/y.tab"), false, ""},
        {"array column into a text table", p("arr.fits[1]"), p("x.txt"), true, "This table type doesn't support arrays."},
    };
    for (const Case& c : cases) {
        if (c.clobber) setenv("clobber", "yes", 1);
        Caught e = catch_tb([&] { tbtcpy(X(c.in.c_str()), X(c.out.c_str())); });
        unsetenv("clobber");
        EXPECT_NE(e.code, 0) << c.what;
        if (*c.msg != 0) {
            EXPECT_EQ(e.msg, c.msg) << c.what;
        }
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(p(""))) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"a.tab", "arr.fits", "b.tab", "x.txt"})) << c.what;
        EXPECT_TRUE(bytes("x.txt").empty()) << c.what;
        EXPECT_EQ(bytes("arr.fits"), arr) << c.what;
        EXPECT_EQ(bytes("a.tab"), a) << c.what;
        EXPECT_EQ(bytes("b.tab"), b) << c.what;
        EXPECT_FALSE(exists("x.tab")) << c.what;
    }
    Caught e = catch_tb([&] { tbtcpy(X(p("a.tab").c_str()), X("")); });
    EXPECT_EQ(e.msg, "no output name specified");
    e = catch_tb([&] { tbtdel(X("  ")); });
    EXPECT_EQ(e.msg, "name of table to delete is blank");
    EXPECT_NE(catch_tb([&] { tbtdel(X(p("none.tab").c_str())); }).code, 0);
}

// A text parameter longer than a binary table's record holds (a long
// text-table line, a FITS long string) fails a copy into a binary table
// with the keyword named: no output is left, an existing one is kept, and
// a header copy into an open binary table says the same.
TEST_F(Copy, OverlongParametersFailTheCopyIntoBinaryTables) {
    std::string v150;
    for (int i = 0; i < 150; i++) v150 += static_cast<char>('a' + i % 26);
    text_file("t.txt", "#k SHORT = s\n#k LONG = " + v150 + "\n1 2\n");
    {
        IRAFPointer tp = tbtopn(X(p("f.fits").c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("a"), X(""), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        tbhadt(tp, X("SHORT"), X("s"));
        tbhadt(tp, X("LONG"), X(v150.c_str()));
        tbepti(tp, cp, 1, 1);
        tbtclo(tp);
    }
    make_tab("b.tab", 3);
    std::vector<uint8_t> b = bytes("b.tab");
    for (const char* in : {"t.txt", "f.fits[1]"}) {
        for (const char* out : {"x.tab", "b.tab"}) {
            SCOPED_TRACE(std::string(in) + " -> " + out);
            setenv("clobber", "yes", 1);
            Caught e = catch_tb([&] { tbtcpy(X(p(in).c_str()), X(p(out).c_str())); });
            unsetenv("clobber");
            EXPECT_EQ(e.code, TERR_GENERAL);
            EXPECT_NE(e.msg.find("LONG"), std::string::npos) << e.msg;
            EXPECT_FALSE(exists("x.tab"));
            EXPECT_EQ(bytes("b.tab"), b);
            size_t files = 0;
            for (auto& f : std::filesystem::directory_iterator(path(""))) files += f.is_regular_file() ? 1 : 0;
            EXPECT_EQ(files, 3u);  // t.txt, f.fits and b.tab, no temporary
        }
        // Into an open binary table, with parameters of its own or none.
        for (bool own : {false, true}) {
            SCOPED_TRACE(std::string(in) + (own ? " into parameters" : " into none"));
            IRAFPointer itp = tbtopn(X(p(in).c_str()), TMODE_READ, 0);
            IRAFPointer otp = tbtopn(X(p("o.tab").c_str()), TMODE_NEW, 0);
            tbtcre(otp);
            if (own) tbhadt(otp, X("LONG"), X("mine"));
            Caught e = catch_tb([&] { tbhcal(itp, otp); });
            EXPECT_EQ(e.code, TERR_GENERAL);
            EXPECT_NE(e.msg.find("LONG"), std::string::npos) << e.msg;
            if (own) {
                XCHAR text[200];
                tbhgtt(otp, X("LONG"), text, 199);
                EXPECT_EQ(s8(text), "mine");
            }
            tbtclo(otp);
            tbtclo(itp);
            tbtdel(X(p("o.tab").c_str()));
        }
    }
}

// A text parameter copied from a text table into a binary one reads back
// as it read in the text table: one of quotes alone (which a put keeps as
// given) was put in quotes and read back with them. A keyword line longer
// than a record makes the copy go parameter by parameter.
TEST_F(Copy, TextParametersOfQuotesCopyAsTheyRead) {
    const std::string quotes(26, '\'');
    text_file("q.txt", "#k Z " + quotes + "\n#k Q = 'a''b' note\n#k LINE '" + std::string(60, 'x') + "' " + std::string(40, 'y') +
                           "\n1\n");
    IRAFPointer in = tbtopn(X(p("q.txt").c_str()), TMODE_READ, 0);
    XCHAR z[200], q[200];
    tbhgtt(in, X("Z"), z, 199);
    tbhgtt(in, X("Q"), q, 199);
    tbtclo(in);
    ASSERT_EQ(s8(z), std::string(12, '\''));
    tbtcpy(X(p("q.txt").c_str()), X(p("q.tab").c_str()));
    IRAFPointer out = tbtopn(X(p("q.tab").c_str()), TMODE_READ, 0);
    XCHAR got[200];
    tbhgtt(out, X("Z"), got, 199);
    EXPECT_EQ(s8(got), s8(z));
    tbhgtt(out, X("Q"), got, 199);
    EXPECT_EQ(s8(got), s8(q));
    tbtclo(out);
}

// Every copy is written under a temporary name and renamed into place: none
// stays behind, a new output gets the permissions a new file gets, a
// replaced one keeps its own, and a temporary a killed copy left (its
// process gone) is removed by the next copy, one of a live process kept.
TEST_F(Copy, OutputIsRenamedIntoPlaceAndStaleTemporariesGo) {
    make_tab("a.tab", 2);
    text_file("t.txt", "1 a\n");
    ASSERT_FALSE(hrt_left_by_killed({p("b.tab"), "tbl", "", HRT_REPLACE_FILE, "left by a killed copy"}).empty());
    text_file("tbl1_abcdef", "of a live process");
    mode_t mask = ::umask(022);
    tbtcpy(X(p("a.tab").c_str()), X(p("b.tab").c_str()));
    tbtcpy(X(p("a.tab[r:val = 20]").c_str()), X(p("c.tab").c_str()));
    tbtcpy(X(p("t.txt").c_str()), X(p("u.dat").c_str()));
    std::filesystem::permissions(p("c.tab"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    setenv("clobber", "yes", 1);
    tbtcpy(X(p("a.tab").c_str()), X(p("c.tab").c_str()));
    ::umask(mask);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.tab", "b.tab", "c.tab", "t.txt", "tbl1_abcdef", "u.dat"}));
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(p("b.tab")).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(p("u.dat")).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(p("c.tab")).permissions(), fs::perms(0600));
    EXPECT_EQ(bytes("c.tab"), bytes("a.tab"));
}

// A rename that copies (a column-ordered table goes to the row-ordered
// kind its new name calls for) leaves one table, under the new name.
TEST_F(Copy, RenameThroughACopyLeavesOneTable) {
    IRAFPointer tp = tbtopn(X(p("c.tab").c_str()), TMODE_NEW, 0);
    tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
    IRAFPointer ci = 0;
    tbcdef1(tp, ci, X("val"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(tp);
    tbepti(tp, ci, 1, 7);
    tbtclo(tp);
    tbtren(X(p("c.tab").c_str()), X(p("d.tab").c_str()));
    EXPECT_FALSE(exists("c.tab"));
    EXPECT_EQ(column1(p("d.tab")), (std::vector<int>{7}));
}

}  // namespace

namespace {

// Names of one table in each kind: a row-ordered, a column-ordered, a text
// and a FITS table.
struct Kind {
    const char* file;  // file name in the scratch directory
    int type;          // TPAR_TABLE_TYPE to set before creating, 0 for the default
    int name_room;     // characters of a column name the kind keeps
};
const Kind KINDS[] = {
    {"r.tab", 0, 20},
    {"c.tab", TKIND_COLUMN_ORDERED, 20},
    {"t.txt", TKIND_TEXT, 79},
    {"f.fits", 0, 68},
};

IRAFPointer new_table(const std::string& path, int type) {
    IRAFPointer tp = tbtopn(X(path.c_str()), TMODE_NEW, 0);
    if (type != 0) tbpset(tp, TPAR_TABLE_TYPE, type);
    return tp;
}

}  // namespace

// A name that does not fit the kind's column record is refused (before and
// after the table is created), and so is a second column of one name; the
// message names the column and nothing is added.
TEST_F(Copy, ColumnNamesThatDoNotFitOrRepeatAreRefused) {
    for (const Kind& k : KINDS) {
        for (bool created : {false, true}) {
            SCOPED_TRACE(std::string(k.file) + (created ? " created" : " new"));
            std::remove(p(k.file).c_str());
            IRAFPointer tp = new_table(p(k.file), k.type);
            IRAFPointer cp = 0;
            tbcdef1(tp, cp, X("flux"), X(""), X(""), DTYPE_REAL, 1);
            if (created) tbtcre(tp);
            std::string fits(static_cast<size_t>(k.name_room), 'n'), longer = fits + "x";
            struct Case {
                std::string name;  // defined
                bool ok;           // accepted
            };
            const Case cases[] = {{"FLUX", false}, {"flux", false}, {longer, false}, {fits, true}, {fits, false}};
            int ncols = 1;
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                IRAFPointer got = 0;
                Caught e = catch_tb([&] { tbcdef1(tp, got, X(c.name.c_str()), X(""), X(""), DTYPE_INT, 1); });
                if (c.ok) {
                    EXPECT_EQ(e.code, 0) << e.msg;
                    ncols++;
                } else {
                    EXPECT_NE(e.code, 0);
                    EXPECT_NE(e.msg.find(c.name.substr(0, 20)), std::string::npos) << e.msg;
                }
                EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), ncols);
            }
            if (!created) {
                tbtclo(tp);
                continue;
            }
            // A rename onto another column's name is refused too.
            IRAFPointer second = tbcnum(tp, 2);
            Caught e = catch_tb([&] { tbcnam(tp, second, X("Flux")); });
            EXPECT_NE(e.code, 0);
            EXPECT_NE(e.msg.find("Flux"), std::string::npos) << e.msg;
            e = catch_tb([&] { tbcnam(tp, cp, X("FLUX")); });
            EXPECT_EQ(e.code, 0) << e.msg;
            tbtclo(tp);
        }
    }
}

// A copy into a kind whose column record keeps fewer characters cuts the
// names; two names that become one are refused and no output is left.
TEST_F(Copy, CopyRefusesNamesThatBecomeOne) {
    text_file("in.txt",
              "#c wavelength_calibrated_flux r %15.7g\n#c wavelength_calibrated_flux_err r %15.7g\n1 2\n");
    for (const char* out : {"out.tab", "out.fits"}) {
        SCOPED_TRACE(out);
        Caught e = catch_tb([&] { tbtcpy(X((p("in.txt") + "[r:]").c_str()), X(p(out).c_str())); });
        if (std::string(out) == "out.fits") {
            // FITS holds both names whole.
            EXPECT_EQ(e.code, 0) << e.msg;
            continue;
        }
        EXPECT_NE(e.code, 0);
        EXPECT_NE(e.msg.find("wavelength_calibrated_flux_err"), std::string::npos) << e.msg;
        EXPECT_FALSE(exists(out));
    }
    // FITS to a row-ordered table: the same cut, the same refusal.
    Caught e = catch_tb([&] { tbtcpy(X(p("out.fits").c_str()), X(p("back.tab").c_str())); });
    EXPECT_NE(e.code, 0);
    EXPECT_NE(e.msg.find("wavelength_calibrated_flux"), std::string::npos) << e.msg;
    EXPECT_FALSE(exists("back.tab"));
}

// A binary column record keeps 20 characters of a name: a
// longer name that stays one of its own after the cut is copied under its
// first 20 characters, and a lookup matches names whole, so
// the copy's column is found by the cut name and not by the full one.
TEST_F(Copy, CopyIntoBinaryCutsALongNameToTwenty) {
    text_file("in.txt", "#c wavelength_calibrated_flux r %15.7g\n#c b i\n1.5 2\n");
    tbtcpy(X(p("in.txt").c_str()), X(p("out.fits").c_str()));
    for (const char* from : {"in.txt", "out.fits"}) {
        SCOPED_TRACE(from);
        std::remove(p("cut.tab").c_str());
        tbtcpy(X(p(from).c_str()), X(p("cut.tab").c_str()));
        IRAFPointer tp = tbtopn(X(p("cut.tab").c_str()), TMODE_READ, 0);
        IRAFPointer full = 0, cut = 0;
        tbcfnd1(tp, X("wavelength_calibrated_flux"), full);
        tbcfnd1(tp, X("wavelength_calibrate"), cut);
        EXPECT_EQ(full, 0);
        ASSERT_EQ(cut, tbcnum(tp, 1));
        XCHAR name[80];
        tbcigt(cut, CPAR_NAME, name, 79);
        EXPECT_EQ(s8(name), "wavelength_calibrate");
        float r = 0;
        tbegtr(tp, cut, 1, r);
        EXPECT_EQ(r, 1.5f);
        tbtclo(tp);
    }
}

// A string column of odd width holds that many characters in every kind,
// whichever put wrote it, and a copy reads back what the source holds.
TEST_F(Copy, OddWidthStringsHoldTheirDeclaredWidth) {
    for (const Kind& k : KINDS) {
        SCOPED_TRACE(k.file);
        std::remove(p(k.file).c_str());
        IRAFPointer tp = new_table(p(k.file), k.type);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("s"), X(""), X(""), -3, 1);
        tbtcre(tp);
        tbeptt(tp, cp, 1, X("INDEF"));
        tbcptt(tp, cp, X("abcdef"), 6, 2, 2);
        IRAFPointer cols[1] = {cp};
        tbrptt(tp, cols, X("wxyz"), 4, 1, 3);
        tbrptt(tp, cols, X("WXYZ"), 4, 1, 4);
        tbeptd(tp, cp, 5, 12.5);
        tbtclo(tp);
        tp = tbtopn(X(p(k.file).c_str()), TMODE_READ, 0);
        const char* want[] = {"IND", "abc", "wxy", "WXY", "12."};
        for (int r = 1; r <= 5; r++) {
            XCHAR buf[40];
            tbegtt(tp, tbcnum(tp, 1), r, buf, 30);
            EXPECT_EQ(s8(buf), want[r - 1]) << "row " << r;
        }
        tbtclo(tp);
    }
}

// Only a FITS file has extensions: a name that chooses one in a file of
// another kind is refused by every operation, and the file stays as it was.
TEST_F(Copy, ExtensionChoiceOnAFileWithoutExtensionsIsRefused) {
    make_tab("r.tab", 2);
    text_file("x.fits", "1 2\n3 4\n");
    text_file("t.txt", "1 2\n3 4\n");
    const char* names[] = {"x.fits[1]", "x.fits[0]",    "x.fits[7]", "x.fits[EVENTS,2]", "x.fits[1,overwrite]",
                           "r.tab[EVENTS]", "r[2]",      "t.txt[3]"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> tab = bytes("r.tab"), fits = bytes("x.fits"), txt = bytes("t.txt");
        for (int mode : {TMODE_READ, TMODE_UPDATE, TMODE_NEW}) {
            Caught e = catch_tb([&] {
                IRAFPointer t = tbtopn(X(p(name).c_str()), mode, 0);
                tbtclo(t);
            });
            EXPECT_EQ(e.code, TERR_GENERAL) << "mode " << mode;
            EXPECT_NE(e.msg.find("no extensions"), std::string::npos) << e.msg;
        }
        Caught e = catch_tb([&] { tbtcpy(X(p(name).c_str()), X(p("out.tab").c_str())); });
        EXPECT_NE(e.code, 0);
        EXPECT_FALSE(exists("out.tab"));
        e = catch_tb([&] { tbtcpy(X(p("r.tab").c_str()), X(p(name).c_str())); });
        EXPECT_NE(e.code, 0);
        EXPECT_EQ(bytes("r.tab"), tab);
        EXPECT_EQ(bytes("x.fits"), fits);
        EXPECT_EQ(bytes("t.txt"), txt);
    }
}

// An extension name longer than EXTNAME holds is refused, never cut; one
// that fits names the new extension.
TEST_F(Copy, ExtensionNamesLongerThanAFitsCardHoldsAreRefused) {
    make_tab("in.tab", 1);
    std::string fits68(68, 'e'), longer = fits68 + "x";
    Caught e = catch_tb([&] { tbtcpy(X(p("in.tab").c_str()), X((p("o.fits") + "[" + longer + "]").c_str())); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_NE(e.msg.find(longer), std::string::npos) << e.msg;
    EXPECT_FALSE(exists("o.fits"));
    e = catch_tb([&] { tbtcpy(X(p("in.tab").c_str()), X((p("o.fits") + "[" + fits68 + "]").c_str())); });
    EXPECT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(column1(p("o.fits") + "[" + fits68 + "]"), (std::vector<int>{10}));
}

// The error code of opening name in a child process that may map only
// 256 MB more than it has: an open that reserves gigabytes fails there with
// CFITSIO's allocation error. A sanitizer's shadow memory needs no limit of
// address space, so there the open runs without one.
int code_within_memory(const std::string& name) {
    pid_t pid = fork();
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        struct rlimit lim;
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * 4096 + (256u << 20);
        setrlimit(RLIMIT_AS, &lim);
#endif
        Caught e = catch_tb([&] {
            IRAFPointer t = tbtopn(X(name.c_str()), TMODE_READ, 0);
            tbtclo(t);
        });
        _exit(e.code & 0xFF);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An extension number past what the file can hold is a move past the end
// of the file, found before CFITSIO reserves room for that many extensions
// (8 bytes each: gigabytes for these).
TEST_F(Copy, ExtensionNumbersPastTheFileAreRefusedFirst) {
    make_tab("in.tab", 1);
    tbtcpy(X(p("in.tab").c_str()), X((p("two.fits") + "[one]").c_str()));
    tbtcpy(X(p("in.tab").c_str()), X((p("two.fits") + "[two]").c_str()));
    std::vector<uint8_t> before = bytes("two.fits");
    for (const char* ext : {"[444444444]", "[999999999]", "[99999999]", "[444444444,overwrite]"}) {
        SCOPED_TRACE(ext);
        std::string name = p("two.fits") + ext;
        for (int mode : {TMODE_READ, TMODE_UPDATE}) {
            Caught e = catch_tb([&] {
                IRAFPointer t = tbtopn(X(name.c_str()), mode, 0);
                tbtclo(t);
            });
            EXPECT_EQ(e.code, 107) << e.msg;
        }
        Caught e = catch_tb([&] { tbtdel(X(name.c_str())); });
        EXPECT_EQ(e.code, 107) << e.msg;
        EXPECT_EQ(code_within_memory(name), 107);
        setenv("clobber", "yes", 1);
        e = catch_tb([&] { tbtcpy(X(p("in.tab").c_str()), X(name.c_str())); });
        unsetenv("clobber");
        EXPECT_NE(e.code, 0);
        EXPECT_EQ(bytes("two.fits"), before);
    }
}

// A double or real header parameter reads back as the value put, in a
// binary table, in FITS, and through a copy between them.
TEST_F(Copy, HeaderNumbersReadBackExactly) {
    const double doubles[] = {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0 * 1e-300, 123456789.123456789, -5e-324};
    const float reals[] = {0.1f + 0.2f, 1.0f / 3.0f, 16777217.0f, 1.2345679e30f};
    for (const char* file : {"h.tab", "h.fits"}) {
        SCOPED_TRACE(file);
        IRAFPointer tp = tbtopn(X(p(file).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("a"), X(""), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        for (size_t i = 0; i < std::size(doubles); i++)
            tbhadd(tp, X(("D" + std::to_string(i)).c_str()), doubles[i]);
        for (size_t i = 0; i < std::size(reals); i++) tbhadr(tp, X(("R" + std::to_string(i)).c_str()), reals[i]);
        tbtclo(tp);
        std::string copy = std::string(file) == "h.tab" ? "c.fits" : "c.tab";
        tbtcpy(X(p(file).c_str()), X(p(copy).c_str()));
        for (const std::string& name : {std::string(file), copy}) {
            SCOPED_TRACE(name);
            tp = tbtopn(X(p(name).c_str()), TMODE_READ, 0);
            for (size_t i = 0; i < std::size(doubles); i++)
                EXPECT_EQ(tbhgtd(tp, X(("D" + std::to_string(i)).c_str())), doubles[i]) << i;
            for (size_t i = 0; i < std::size(reals); i++)
                EXPECT_EQ(tbhgtr(tp, X(("R" + std::to_string(i)).c_str())), reals[i]) << i;
            tbtclo(tp);
        }
    }
}

// A Boolean copied into any kind reads back as the same truth, as a
// Boolean and as a number; an undefined one reads as false.
TEST_F(Copy, BooleansKeepTheirTruthInEveryKind) {
    const char* files[] = {"b.tab", "b.fits", "b.txt"};
    for (const char* fmt : {"", "%6b"})
    for (const char* from : files) {
        std::filesystem::remove(p(from));
        IRAFPointer tp = tbtopn(X(p(from).c_str()), TMODE_NEW, 0);
        if (std::string(from) == "b.tab") tbpset(tp, TPAR_TABLE_TYPE, TKIND_ROW_ORDERED);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("b"), X(""), X(fmt), DTYPE_BOOL, 1);
        tbtcre(tp);
        tbeptb(tp, cp, 1, 1);
        tbeptb(tp, cp, 2, 0);
        tbrudf(tp, &cp, 1, 3);
        tbtclo(tp);
        for (const char* to : {"c.tab", "c.fits", "c.txt"}) {
            SCOPED_TRACE(std::string(from) + " to " + to + " format " + fmt);
            std::filesystem::remove(p(to));
            tbtcpy(X(p(from).c_str()), X(p(to).c_str()));
            tp = tbtopn(X(p(to).c_str()), TMODE_READ, 0);
            IRAFPointer oc = tbcnum(tp, 1);
            const int truth[] = {1, 0, 0};
            for (int r = 1; r <= 3; r++) {
                int b = -1;
                double d = -1;
                tbegtb(tp, oc, r, b);
                tbegtd(tp, oc, r, d);
                EXPECT_EQ(b != 0, truth[r - 1] != 0) << "row " << r;
                if (r < 3) {
                    EXPECT_EQ(d, truth[r - 1]) << "row " << r;
                }
            }
            tbtclo(tp);
        }
    }
}

// The text reader keeps 79 characters of a column name: two names that
// become one there, or a name given twice, refuse the open, naming it.
TEST_F(Copy, TextTablesWithOneNameForTwoColumnsAreRefused) {
    std::string stem(79, 'w');
    const std::string files[] = {
        "#c " + stem + "_a r %15.7g\n#c " + stem + "_b r %15.7g\n1 2\n",
        "#c flux r %15.7g\n#c FLUX r %15.7g\n1 2\n",
    };
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        text_file("t.txt", f);
        Caught e = catch_tb([&] {
            IRAFPointer t = tbtopn(X(p("t.txt").c_str()), TMODE_READ, 0);
            tbtclo(t);
        });
        EXPECT_EQ(e.code, TERR_GENERAL);
        std::string lower = e.msg;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lower.find(f.substr(3, 4) + (f[3] == 'w' ? stem.substr(4) : "'")), std::string::npos) << e.msg;
    }
}

// A text table gets no array column by any path that hands it columns
// already defined: a template of another kind, or a kind changed after
// the columns were defined. Creating it is refused and leaves no file.
TEST_F(Copy, ArrayColumnsAreRefusedWhenATextTableIsCreated) {
    IRAFPointer src = tbtopn(X(p("arr.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(src, cp, X("v"), X(""), X(""), DTYPE_INT, 3);
    tbtcre(src);
    struct Case {
        const char* what;
        bool from_template;
    } cases[] = {{"template of a row-ordered table", true}, {"kind changed after the columns", false}};
    for (const Case& c : cases) {
        IRAFPointer tp = 0;
        if (c.from_template) {
            tp = tbtopn(X(p("out.txt").c_str()), TMODE_TEMPLATE, src);
        } else {
            tp = tbtopn(X(p("out.txt").c_str()), TMODE_NEW, 0);
            IRAFPointer col = 0;
            tbcdef1(tp, col, X("v"), X(""), X(""), DTYPE_INT, 3);
        }
        tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
        Caught e = catch_tb([&] { tbtcre(tp); });
        EXPECT_EQ(e.msg, "This table type doesn't support arrays.") << c.what;
        tbtclo(tp);
        EXPECT_FALSE(exists("out.txt")) << c.what;
    }
    tbtclo(src);
}
