// FITS files are never damaged nor lost: refused opens and appends leave
// the file byte for byte, deletes and replacements go through a new file
// renamed over the old one, write errors (a file size limit) are reported,
// and a failed close still frees the table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// A file size limit for this process (SIGXFSZ ignored, so writes past it
// fail with EFBIG), lifted again when the guard goes.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~SizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t old_handler_;
};

class FitsSafety : public FitsDir {
protected:
    Caught open_fails(const std::string& name, int mode) {
        IRAFPointer tp = 0;
        Caught e = catch_tb([&] { tp = open(name, mode); });
        if (tp != 0) tbtclo(tp);
        return e;
    }
    // A new table of one int column, created; the caller closes it.
    IRAFPointer create(const std::string& name, const char* column = "X") {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(column), X(""), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        return tp;
    }
    Caught create_fails(const std::string& name) {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("X"), X(""), X(""), DTYPE_INT, 1);
        Caught e = catch_tb([&] { tbtcre(tp); });
        tbtclo(tp);
        return e;
    }
    // Primary header and three named tables A (2 rows), B (1 row), C (3 rows).
    void three_extensions(const std::string& name) {
        make_fits(name, {{{{"A", "1J"}}, {"EXTNAME = 'A'"}, 2},
                         {{{"B", "1E"}}, {"EXTNAME = 'B'"}, 1},
                         {{{"C", "1D"}}, {"EXTNAME = 'C'"}, 3}});
    }
    // Byte offset of the first card of a keyword in the file.
    size_t card_at(const std::vector<uint8_t>& b, const std::string& key, size_t from = 0) const {
        for (size_t i = from; i + 80 <= b.size(); i += 80)
            if (std::memcmp(b.data() + i, key.data(), key.size()) == 0) return i;
        ADD_FAILURE() << key << " not found";
        return 0;
    }
    void set_card(std::vector<uint8_t>& b, size_t at, const std::string& card) const {
        std::string c = card;
        c.resize(80, ' ');
        std::memcpy(b.data() + at, c.data(), 80);
    }
};

// A declared size the file does not hold is refused on every open, and an
// update open of a file CFITSIO would pad or mend leaves it as it was.
TEST_F(FitsSafety, DamagedFileIsRefusedAndLeftAsItWas) {
    make_fits("good.fits", {{{{"X", "1J"}}, {}, 1000}});
    ASSERT_FALSE(HasFatalFailure());
    const auto good = bytes("good.fits");
    ASSERT_EQ(good.size(), 4u * 2880);

    struct Case {
        const char* label;
        std::vector<uint8_t> file;
        bool read_ok;  // a read-only open is accepted
    };
    std::vector<Case> cases;
    {
        auto b = good;
        set_card(b, card_at(b, "NAXIS2  ="), "NAXIS2  =                99999 / number of rows in table");
        cases.push_back({"NAXIS2 past the end", b, false});
    }
    cases.push_back({"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 2880), false});
    cases.push_back({"fill missing", std::vector<uint8_t>(good.begin(), good.begin() + 2 * 2880 + 4000), true});
    {
        // A sound size, but a header the column reader refuses and fill
        // that CFITSIO would rewrite on closing a file opened read-write.
        auto b = good;
        size_t end = card_at(b, "END     ", 2880);
        set_card(b, end, "TUNIT5  = 'm       '");
        set_card(b, end + 80, "END");
        std::memset(b.data() + 2 * 2880 + 4000, 'x', 2 * 2880 - 4000);
        cases.push_back({"bad column keyword", b, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes("t.fits", c.file);
        Caught e = open_fails("t.fits", TMODE_UPDATE);
        EXPECT_EQ(e.code, TERR_GENERAL) << e.msg;
        EXPECT_EQ(bytes("t.fits"), c.file);
        e = open_fails("t.fits", TMODE_READ);
        EXPECT_EQ(e.code == 0, c.read_ok) << e.msg;
        EXPECT_EQ(bytes("t.fits"), c.file);
        if (std::string(c.label) != "bad column keyword") {
            EXPECT_EQ(open_fails("t.fits", TMODE_UPDATE).msg,
                      "FITS file `" + path("t.fits") + "' is damaged: it is shorter than its headers say");
        }
    }

    // A sound file opened for update and closed unchanged stays byte for byte.
    IRAFPointer tp = open("good.fits", TMODE_UPDATE);
    int v = 0;
    tbegti(tp, tbcnum(tp, 1), 1000, v);
    tbtclo(tp);
    EXPECT_EQ(bytes("good.fits"), good);
}

// A header card CFITSIO would read past one of its buffers, or no FITS
// header holds, refuses the table before CFITSIO parses its header.
TEST_F(FitsSafety, CardCfitsioWouldMisreadIsRefused) {
    make_fits("good.fits", {{{{"X", "1J"}}, {}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    const auto good = bytes("good.fits");
    const std::string fills = "has a value that fills its card";
    const std::string bytes_out = "holds bytes outside printable ASCII";
    struct Case {
        const char* key;  // card replaced
        std::string card;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"TTYPE1  =", "TTYPE1  =" + std::string(71, 'A'), "TTYPE1 " + fills},
        {"TTYPE1  =", "TTYPE1  = " + std::string(70, 'A'), "TTYPE1 " + fills},
        {"TTYPE1  =", "TTYPE1  =" + std::string(71, '\xf7'), "TTYPE1 " + bytes_out},
        {"TTYPE1  =", "TTYPE1  = '" + std::string(69, 'A'), "TTYPE1 " + fills},
        {"TTYPE1  =", "TTYPE1  = '" + std::string(67, 'A') + "''", "TTYPE1 " + fills},
        {"TTYPE1  =", "TTYPE1  = 'X\x01'", "TTYPE1 " + bytes_out},
        {"TFORM1  =", "TFORM1  = '1J'  / \xe9", "TFORM1 " + bytes_out},
        {"TTYPE1  =", "TTYP\xf7\xf7  = 'X'", "TTYP?? " + bytes_out},
        // CFITSIO would allocate a column record for each field counted.
        {"TFIELDS =", "TFIELDS =             47483647", "TFIELDS counts more fields than a table holds"},
        {"TFIELDS =", "TFIELDS =                   -1", "TFIELDS counts more fields than a table holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        auto b = good;
        set_card(b, card_at(b, c.key, 2880), c.card);
        write_bytes("t.fits", b);
        for (int mode : {TMODE_READ, TMODE_UPDATE}) {
            Caught e = open_fails("t.fits", mode);
            EXPECT_EQ(e.code, TERR_GENERAL);
            EXPECT_EQ(e.msg, "FITS file `" + path("t.fits") + "' is damaged: keyword " + c.why);
            EXPECT_EQ(bytes("t.fits"), b);
        }
    }
    // The card in a later extension: a read of the first never parses that
    // header; a change, which counts every HDU of the file, refuses it.
    make_fits("two.fits", {{{{"X", "1J"}}, {}, 1}, {{{"X", "1J"}}, {}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    const auto two = bytes("two.fits");
    const size_t second = card_at(two, "XTENSION", 2 * 2880);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        auto b = two;
        set_card(b, card_at(b, c.key, second), c.card);
        write_bytes("t.fits", b);
        EXPECT_EQ(open_fails("t.fits[1]", TMODE_READ).code, 0);
        Caught e = open_fails("t.fits[1]", TMODE_UPDATE);
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_EQ(e.msg, "FITS file `" + path("t.fits") + "' is damaged: keyword " + c.why);
        EXPECT_EQ(bytes("t.fits"), b);
    }
}

// A header in a last block the file holds only part of cannot be checked
// card by card: the table is refused as damaged, not parsed.
TEST_F(FitsSafety, HeaderInAPartBlockIsRefused) {
    make_fits("good.fits", {{{{"X", "1J"}}, {}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    auto b = bytes("good.fits");
    b.resize(2880 + 1000);  // the extension's header cut part way
    write_bytes("t.fits", b);
    for (int mode : {TMODE_READ, TMODE_UPDATE}) {
        Caught e = open_fails("t.fits", mode);
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find("is damaged"), std::string::npos) << e.msg;
        EXPECT_EQ(bytes("t.fits"), b);
    }
}

TEST_F(FitsSafety, OnlyATableExtensionIsDeleted) {
    fitsfile* f = nullptr;
    int status = 0;
    long axes[1] = {10};
    ffdkinit(&f, path("f.fits").c_str(), &status);
    ffcrim(f, SHORT_IMG, 1, axes, &status);
    ffcrim(f, SHORT_IMG, 1, axes, &status);
    ffpkys(f, "EXTNAME", "IMG", "", &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
    // Tables B and C after the image.
    IRAFPointer tp = create("f.fits[B]", "B");
    tbepti(tp, tbcnum(tp, 1), 2, 5);
    tbtclo(tp);
    tp = create("f.fits[C]", "C");
    tbepti(tp, tbcnum(tp, 1), 3, 7);
    tbtclo(tp);
    ASSERT_EQ(hdu_count("f.fits"), 4);
    const auto before = bytes("f.fits");
    for (const char* name : {"f.fits[0]", "f.fits[IMG]", "f.fits[1]"}) {
        SCOPED_TRACE(name);
        Caught e = catch_tb([&] { tbtdel(X(path(name).c_str())); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_EQ(e.msg, "can't delete `" + path(name) + "'; it is not a table extension");
        EXPECT_EQ(bytes("f.fits"), before);
    }
    const auto primary = hdu_bytes("f.fits", 1), image = hdu_bytes("f.fits", 2), c = hdu_bytes("f.fits", 4);
    tbtdel(X(path("f.fits[B]").c_str()));
    EXPECT_EQ(hdu_count("f.fits"), 3);
    EXPECT_EQ(hdu_bytes("f.fits", 1), primary);
    EXPECT_EQ(hdu_bytes("f.fits", 2), image);
    EXPECT_EQ(hdu_bytes("f.fits", 3), c);
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
    EXPECT_TRUE(verified("f.fits"));
}

TEST_F(FitsSafety, AppendToACutShortFileIsRefused) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    const auto whole = bytes("f.fits");
    const size_t c_head = whole.size() - 2 * 2880;  // C: one header block, one data block
    struct Case {
        const char* label;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"data cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 1000)},
        {"data missing", std::vector<uint8_t>(whole.begin(), whole.end() - 2880)},
        {"header cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + c_head + 1440)},
        {"bytes after the last HDU", [&] {
             auto b = whole;
             b.insert(b.end(), 100, 'x');
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes("g.fits", c.file);
        Caught e = create_fails("g.fits");
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find("FITS file `" + path("g.fits") + "' is damaged"), std::string::npos) << e.msg;
        EXPECT_EQ(bytes("g.fits"), c.file);
        e = create_fails("g.fits[B,overwrite]");
        EXPECT_NE(e.msg.find("is damaged"), std::string::npos) << e.msg;
        EXPECT_EQ(bytes("g.fits"), c.file);
    }
    IRAFPointer tp = create("f.fits");
    tbtclo(tp);
    EXPECT_EQ(hdu_count("f.fits"), 5);
    EXPECT_TRUE(verified("f.fits"));
}

// Arrays and strings swap whole, with the columns' nulls.
TEST_F(FitsSafety, RowSwapExchangesWholeCells) {
    for (const char* name : {"t.fits", "t.tab"}) {
        SCOPED_TRACE(name);
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer ci = 0, cs = 0, cd = 0;
        tbcdef1(tp, ci, X("I"), X(""), X(""), DTYPE_INT, 3);
        tbcdef1(tp, cs, X("S"), X(""), X(""), -5, 2);
        tbcdef1(tp, cd, X("D"), X(""), X(""), DTYPE_DOUBLE, 1);
        tbtcre(tp);
        const int i1[] = {1, 2, 3}, i3[] = {7, 8, 9};
        tbapti(tp, ci, 1, i1, 1, 3);
        tbapti(tp, ci, 3, i3, 1, 3);
        XCHAR s1[12] = {}, s3[12] = {};
        tbstrfrom8(s1, "ab", 5);
        tbstrfrom8(s1 + 6, "cd", 5);
        tbstrfrom8(s3, "wxyz", 5);
        tbstrfrom8(s3 + 6, "q", 5);
        tbaptt(tp, cs, 1, s1, 5, 1, 2);
        tbaptt(tp, cs, 3, s3, 5, 1, 2);
        tbeptd(tp, cd, 1, 0.5);
        tbrswp(tp, 1, 3);
        tbtclo(tp);
        tp = open(name);
        ci = tbcnum(tp, 1);
        cs = tbcnum(tp, 2);
        cd = tbcnum(tp, 3);
        int got[3];
        tbagti(tp, ci, 1, got, 1, 3);
        EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(i3, i3 + 3));
        tbagti(tp, ci, 3, got, 1, 3);
        EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(i1, i1 + 3));
        XCHAR t[12] = {};
        tbagtt(tp, cs, 1, t, 5, 1, 2);
        EXPECT_EQ(s8(t) + "," + s8(t + 6), "wxyz,q");
        tbagtt(tp, cs, 3, t, 5, 1, 2);
        EXPECT_EQ(s8(t) + "," + s8(t + 6), "ab,cd");
        double d = 0;
        tbegtd(tp, cd, 1, d);
        EXPECT_EQ(d, INDEF_DOUBLE);
        tbegtd(tp, cd, 3, d);
        EXPECT_EQ(d, 0.5);
        tbtclo(tp);
    }
    EXPECT_TRUE(verified("t.fits"));
}

// A write error CFITSIO meets flushing its buffers fails the close; the
// table is freed all the same, and what the table added goes: a new file
// is removed, an existing file gets its size and primary header back.
TEST_F(FitsSafety, FailedCloseReportsAndFreesTheTable) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    const auto before = bytes("f.fits");
    // The limit leaves room for the headers, not for the rows.
    const std::pair<const char*, size_t> cases[] = {{"t.fits", 3 * 2880}, {"f.fits", before.size() + 2 * 2880}};
    for (const auto& [name, room] : cases) {
        SCOPED_TRACE(name);
        IRAFPointer tp = create(name);
        IRAFPointer cp = tbcnum(tp, 1);
        Caught e;
        {
            SizeLimit limit(room);
            // 4000 rows stay in CFITSIO's buffers until the close.
            e = catch_tb([&] {
                for (int r = 1; r <= 4000; r++) tbepti(tp, cp, r, r);
            });
            EXPECT_EQ(e.code, 0) << e.msg;
            e = catch_tb([&] { tbtclo(tp); });
        }
        EXPECT_NE(e.code, 0);
        EXPECT_EQ(tp, 0);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
    EXPECT_EQ(bytes("f.fits"), before);
}

// Rows written past a file size limit: the call that meets the error, a
// flush, or the close at the latest, reports it.
TEST_F(FitsSafety, WriteErrorsAreReported) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : {"f.fits[C]", "f.fits[B]"}) {
        SCOPED_TRACE(name);
        IRAFPointer tp = open(name, TMODE_UPDATE);
        IRAFPointer cp = tbcnum(tp, 1);
        Caught put, close;
        {
            SizeLimit limit(bytes("f.fits").size() + 2880);
            put = catch_tb([&] {
                for (int r = 1; r <= 20000; r++) tbeptr(tp, cp, r, static_cast<float>(r));
            });
            close = catch_tb([&] { tbtclo(tp); });
        }
        if (tp != 0) tbtclo(tp);
        EXPECT_TRUE(put.code != 0 || close.code != 0);
        three_extensions("f.fits");
    }

    // Rows that fit CFITSIO's buffers reach the file at a flush.
    IRAFPointer tp = open("f.fits[C]", TMODE_UPDATE);
    IRAFPointer cp = tbcnum(tp, 1);
    Caught put, flush;
    {
        SizeLimit limit(bytes("f.fits").size() + 2880);
        put = catch_tb([&] {
            for (int r = 1; r <= 1000; r++) tbeptd(tp, cp, r, r);
        });
        flush = catch_tb([&] { tbtflu(tp); });
    }
    EXPECT_EQ(put.code, 0) << put.msg;
    EXPECT_NE(flush.code, 0);
    catch_tb([&] { tbtclo(tp); });
    three_extensions("f.fits");
    tp = open("f.fits[B]", TMODE_UPDATE);
    tbtflu(tp);  // a flush with nothing to write is no error
    tbtclo(tp);
    EXPECT_TRUE(verified("f.fits"));
}

TEST_F(FitsSafety, StaleMessagesAreNotReported) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    ffpmsg("stale text of an earlier call");
    Caught e = catch_tb([&] { open("f.fits[99]"); });
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(e.msg.find("stale"), std::string::npos) << e.msg;
    ffcmsg();
}

// The file being replaced stays as it was until the new one is complete;
// the other extensions come through byte for byte.
TEST_F(FitsSafety, ReplacementIsBuiltBesideTheFile) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    const auto before = bytes("f.fits");
    const auto a = hdu_bytes("f.fits", 2), c = hdu_bytes("f.fits", 4), primary = hdu_bytes("f.fits", 1);
    IRAFPointer tp = create("f.fits[B,overwrite]", "NEW");
    IRAFPointer cp = tbcnum(tp, 1);
    for (int r = 1; r <= 3000; r++) tbepti(tp, cp, r, r);
    EXPECT_EQ(bytes("f.fits"), before);
    EXPECT_EQ(names().size(), 2u);
    tbtclo(tp);
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
    EXPECT_EQ(hdu_count("f.fits"), 4);
    EXPECT_EQ(hdu_bytes("f.fits", 1), primary);
    EXPECT_EQ(hdu_bytes("f.fits", 2), a);
    EXPECT_EQ(hdu_bytes("f.fits", 4), c);
    EXPECT_TRUE(verified("f.fits"));
    tp = open("f.fits[B]");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 3000);
    tbtclo(tp);

    // A write error while the new file is made leaves the old one and no
    // temporary file.
    const auto now = bytes("f.fits");
    tp = create("f.fits[B,overwrite]", "NEWER");
    cp = tbcnum(tp, 1);
    Caught e;
    {
        SizeLimit limit(now.size() - 2880);
        e = catch_tb([&] {
            for (int r = 1; r <= 3000; r++) tbepti(tp, cp, r, -r);
            tbtclo(tp);
        });
    }
    if (tp != 0) catch_tb([&] { tbtclo(tp); });
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(bytes("f.fits"), now);
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
}

// A replacement killed part way leaves the file as it was; its temporary
// file goes with the next replacement in the directory.
TEST_F(FitsSafety, KilledReplacementLosesNothing) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    const auto before = bytes("f.fits");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        IRAFPointer tp = create("f.fits[B,overwrite]", "NEW");
        IRAFPointer cp = tbcnum(tp, 1);
        for (int r = 1; r <= 3000; r++) tbepti(tp, cp, r, r);
        raise(SIGKILL);
        _exit(0);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFSIGNALED(ws));
    EXPECT_EQ(bytes("f.fits"), before);
    EXPECT_EQ(names().size(), 2u);
    IRAFPointer tp = create("f.fits[C,overwrite]", "LAST");
    tbtclo(tp);
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
    EXPECT_TRUE(verified("f.fits"));
}

}  // namespace
