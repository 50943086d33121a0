// Tables through the core routines: the files they write, byte for byte,
// the conversions of cell access, size changes, header parameters and the
// errors, by code and message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Takes tables through their whole life: define columns, create the file with tbtcre, put and get
// cells or header parameters, close, then look at the bytes or open the table again. A handle from
// open_new has no file until tbtcre, and some settings are accepted only before that call. Byte
// checks come after tbtclo, when the file is complete. Other tests edit header words on disk or
// lower the process's file size limit, to see that errors are reported and the data kept.
class Table : public TbScratchDir {
protected:
    IRAFPointer open_new(const std::string& name) { return tbtopn(X(path(name).c_str()), TMODE_NEW, 0); }
    IRAFPointer open(const std::string& name, int mode) { return tbtopn(X(path(name).c_str()), mode, 0); }
    // A negative type is a text column of that many characters, and nelem above 1 makes an array
    // column. The unit and format are left empty, so the column gets the default format of its
    // type.
    IRAFPointer def(IRAFPointer tp, const char* name, int type, int nelem = 1) {
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(name), X(""), X(""), type, nelem);
        return cp;
    }
    std::string get_text(IRAFPointer tp, IRAFPointer cp, int row, int maxch = 100) {
        // There is room for the widest column allowed, 1022 characters. maxch does not count the
        // terminator, so it has to stay below 1100.
        XCHAR buf[1100];
        tbegtt(tp, cp, row, buf, maxch);
        return s8(buf);
    }
};

// Reads a big-endian int, the byte order of the file. The bytes are joined as unsigned values, so
// a high first byte does not overflow a signed shift. The caller makes sure that four bytes exist
// at the offset.
int32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                                b[at + 3]);
}

TEST_F(Table, NewTableWithDefaults) {
    IRAFPointer tp = open_new("t");
    def(tp, "a", DTYPE_INT);
    def(tp, "b", DTYPE_DOUBLE);
    def(tp, "c", -10);
    tbtcre(tp);
    tbtclo(tp);
    // tbtclo clears the caller's handle.
    EXPECT_EQ(tp, 0);
    auto b = bytes("t.tab");
    ASSERT_EQ(b.size(), 768u);  // data would start at byte 768
    Bytes e;
    // The header opens with twelve ints, 48 bytes. Five parameter records of 80 bytes take it to
    // 448, and five column records of 64 bytes to 768.
    e.i32(0).i32(5).i32(0).i32(0).i32(3).i32(5).i32(11).i32(11).i32(11).i32(3).i32(0).i32(0);
    e.fill(' ', 5 * 80);
    // A column record holds number, offset, length, type, name, unit and format. Offset and length
    // count units of two bytes: the int takes 0..1, the double 2..5 and the ten characters 6..10,
    // which makes the row length of 11 in the header.
    e.i32(1).i32(0).i32(2).i32(DTYPE_INT).text("a", 20).text("", 20).text("11d", 8);
    e.i32(2).i32(2).i32(4).i32(DTYPE_DOUBLE).text("b", 20).text("", 20).text("25.16g", 8);
    e.i32(3).i32(6).i32(5).i32(-10).text("c", 20).text("", 20).text("-10s", 8);
    // Column slots not yet taken carry their number and are zero otherwise.
    e.i32(4).fill(0, 60).i32(5).fill(0, 60);
    EXPECT_EQ(b, e.b);
    EXPECT_EQ(be32(b, 448), 1);  // the first column record
}

TEST_F(Table, NullBytesOfEveryType) {
    IRAFPointer tp = open_new("n");
    def(tp, "b", DTYPE_BOOL);
    def(tp, "s", DTYPE_SHORT);
    def(tp, "i", DTYPE_INT);
    def(tp, "r", DTYPE_REAL);
    IRAFPointer d = def(tp, "d", DTYPE_DOUBLE);
    def(tp, "t", -6);
    def(tp, "a", DTYPE_DOUBLE, 2);
    tbtcre(tp);
    // Putting only row 3 makes rows 1 and 2 come into being as null rows, which exposes the null
    // bytes of each type.
    tbeptd(tp, d, 3, 1.0);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 3);
    tbtclo(tp);
    auto b = bytes("n.tab");
    // Units of two bytes for each column in order of definition; the sum of 22 makes rows of 44
    // bytes.
    const int rowbytes = 2 * (2 + 1 + 2 + 2 + 4 + 3 + 8);
    // tbtbod counts units from one, hence the subtraction. By bytes: 48 + 5 * 80 + 11 * 64 = 1152.
    const int data = 2 * (tbtbod(5, 11) - 1);  // the sixth column asked for 11 slots
    ASSERT_EQ(data, 1152);
    ASSERT_EQ(b.size(), data + 3u * rowbytes);
    Bytes null;
    // The nulls follow the column order. Boolean and text are plain zero bytes, and the array
    // repeats the double's null for both elements.
    null.raw("\0\0\0\0", 4).raw("\x80\x01", 2).raw("\x80\0\0\x01", 4).raw("\x7E\xF0\xBD\xC2", 4);
    null.raw("\x47\xDE\x17\xB8\x43\x57\x69\x1B", 8).fill(0, 6);
    null.raw("\x47\xDE\x17\xB8\x43\x57\x69\x1B", 8).raw("\x47\xDE\x17\xB8\x43\x57\x69\x1B", 8);
    for (int r = 0; r < 2; r++)
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + data + r * rowbytes, b.begin() + data + (r + 1) * rowbytes), null.b)
            << "row " << r + 1;
    Bytes row3 = null;
    // The double column starts after 4 + 2 + 4 + 4 = 14 bytes. Nothing else in row 3 may differ
    // from a null row.
    std::memcpy(row3.b.data() + 14, "\x3F\xF0\0\0\0\0\0\0", 8);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + data + 2 * rowbytes, b.end()), row3.b);

    tp = open("n.tab", TMODE_READ);
    double v;
    int i;
    tbegtd(tp, tbcnum(tp, 5), 1, v);
    EXPECT_EQ(v, INDEF_DOUBLE);
    tbegti(tp, tbcnum(tp, 3), 2, i);
    EXPECT_EQ(i, INDEF_INT);
    EXPECT_EQ(get_text(tp, tbcnum(tp, 5), 1), "INDEF");
    EXPECT_EQ(tbcigi(tbcnum(tp, 7), CPAR_NELEM), 2);
    tbtclo(tp);
}

// Every conversion rule of cell access as one table: a value put through
// one routine into a column of one type, read back through another.
TEST_F(Table, ConversionRules) {
    // The second letter matches the last letter of the routine used: PD puts with tbeptd, GT gets
    // with tbegtt.
    enum Put { PD, PR, PI, PS, PB, PT };
    enum Get { GD, GR, GI, GS, GB, GT };
    // Numbers put into an integer column round half away from zero, so 2.5 gives 3 and -2.5 gives
    // -3, while text put there is cut, so 3.7 gives 3. A text column keeps its text, and 2.5 read
    // from it as an int rounds to 3. Values out of range turn null, as 3.0e9 does in an int
    // column; a boolean column gives 0 instead. Of the texts put into a boolean column, yes gives
    // 1 and true gives 0.
    struct Case {
        int type;            // column type
        Put put;             // how the value goes in
        double num;          // numeric value given
        const char* text;    // text given (PT)
        Get get;             // how it is read back
        double want;         // number expected
        const char* want_t;  // text expected (GT)
    } cases[] = {
        {DTYPE_INT, PD, 2.5, "", GI, 3, ""},
        {DTYPE_INT, PD, -2.5, "", GI, -3, ""},
        {DTYPE_INT, PD, 2.4999999, "", GI, 2, ""},
        {DTYPE_BOOL, PR, 0.5, "", GB, 1, ""},
        {DTYPE_BOOL, PR, 0.49, "", GB, 0, ""},
        {DTYPE_INT, PD, 3.0e9, "", GI, INDEF_INT, ""},
        {DTYPE_INT, PD, 3.0e9, "", GD, INDEF_DOUBLE, ""},
        {DTYPE_BOOL, PD, 3.0e9, "", GB, 0, ""},
        {DTYPE_SHORT, PD, 40000.0, "", GS, INDEF_SHORT, ""},
        {DTYPE_SHORT, PI, -32767, "", GD, INDEF_DOUBLE, ""},
        {DTYPE_DOUBLE, PD, INDEF_DOUBLE, "", GD, INDEF_DOUBLE, ""},
        {DTYPE_DOUBLE, PD, INDEF_DOUBLE, "", GT, 0, "INDEF"},
        {DTYPE_REAL, PD, 1.0e37, "", GR, INDEF_REAL, ""},
        {DTYPE_REAL, PD, 9.0e36, "", GR, 9.0e36f, ""},
        {DTYPE_DOUBLE, PT, 0, "INDEF", GD, INDEF_DOUBLE, ""},
        {DTYPE_INT, PT, 0, "", GI, INDEF_INT, ""},
        {DTYPE_INT, PT, 0, "   ", GI, INDEF_INT, ""},
        {DTYPE_BOOL, PT, 0, "yes", GB, 1, ""},
        {DTYPE_BOOL, PT, 0, "true", GB, 0, ""},
        {DTYPE_SHORT, PT, 0, "3.9", GS, 3, ""},
        {DTYPE_SHORT, PT, 0, "3.9", GD, 3.0, ""},
        {DTYPE_INT, PT, 0, "3.7", GI, 3, ""},
        {DTYPE_INT, PD, 3.7, "", GI, 4, ""},
        {-10, PT, 0, "12", GI, 12, ""},
        {-10, PT, 0, "abc", GI, INDEF_INT, ""},
        {-10, PT, 0, "INDEF", GI, INDEF_INT, ""},
        {-10, PT, 0, "2.5", GI, 3, ""},
        {-10, PT, 0, "yes", GB, 1, ""},
        {-30, PD, 3.5, "", GT, 0, "3.5                      "},
        {-2, PD, 3.5, "", GT, 0, "3."},
        // An odd width holds its width: the byte left over in the last unit stays empty.
        {-13, PT, 0, "abcdefghijklmn", GT, 0, "abcdefghijklm"},
        {-13, PT, 0, "abcdefghijklmno", GT, 0, "abcdefghijklm"},
        {-12, PT, 0, "abcdefghijklm", GT, 0, "abcdefghijkl"},
        {-10, PI, INDEF_INT, "", GT, 0, "INDEF     "},
        {DTYPE_INT, PI, 42, "", GT, 0, "         42"},
        {DTYPE_BOOL, PB, 1, "", GT, 0, "   yes"},
        {DTYPE_REAL, PR, 1.5, "", GT, 0, "            1.5"},
        {DTYPE_SHORT, PS, 7, "", GR, 7, ""},
        {DTYPE_REAL, PD, INDEF_DOUBLE, "", GI, INDEF_INT, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has a table of its own, c0, c1 and so on, and the name in a failure message
        // leads back to the case.
        std::string name = "c" + std::to_string(n++);
        IRAFPointer tp = open_new(name);
        IRAFPointer cp = def(tp, "x", c.type);
        tbtcre(tp);
        // The put goes to a table without rows and so also creates row 1.
        switch (c.put) {
        case PD:
            tbeptd(tp, cp, 1, c.num);
            break;
        case PR:
            tbeptr(tp, cp, 1, static_cast<float>(c.num));
            break;
        case PI:
            tbepti(tp, cp, 1, static_cast<int>(c.num));
            break;
        case PS:
            tbepts(tp, cp, 1, static_cast<short>(c.num));
            break;
        case PB:
            tbeptb(tp, cp, 1, static_cast<int>(c.num));
            break;
        case PT:
            tbeptt(tp, cp, 1, X(c.text));
            break;
        }
        double d;
        float r;
        int i;
        short s;
        switch (c.get) {
        case GD:
            tbegtd(tp, cp, 1, d);
            EXPECT_EQ(d, c.want) << name;
            break;
        case GR:
            tbegtr(tp, cp, 1, r);
            // The expected value is narrowed like the value read, because 9.0e36 as a double would
            // not equal its float.
            EXPECT_EQ(r, static_cast<float>(c.want)) << name;
            break;
        case GI:
            tbegti(tp, cp, 1, i);
            EXPECT_EQ(i, static_cast<int>(c.want)) << name;
            break;
        case GS:
            tbegts(tp, cp, 1, s);
            EXPECT_EQ(s, static_cast<short>(c.want)) << name;
            break;
        case GB:
            tbegtb(tp, cp, 1, i);
            EXPECT_EQ(i, static_cast<int>(c.want)) << name;
            break;
        case GT:
            // A number read as text is right-justified in the column's format, so 42 fills eleven
            // characters under %11d. A number put into a text column is left-justified and cut to
            // the width: 3.5 in two characters leaves "3.".
            EXPECT_EQ(get_text(tp, cp, 1), c.want_t) << name;
            break;
        }
        tbtclo(tp);
    }
}

TEST_F(Table, DoubleNullOnDisk) {
    IRAFPointer tp = open_new("d");
    IRAFPointer cp = def(tp, "d", DTYPE_DOUBLE);
    tbtcre(tp);
    // The null in memory and the null in the file are different numbers, so the put has to
    // translate. The next put shows the price: 1.6e38 itself cannot be told from a null once
    // stored.
    tbeptd(tp, cp, 1, INDEF_DOUBLE);
    tbeptd(tp, cp, 2, 1.6e38);  // the file's null: reads back as null
    double v;
    tbegtd(tp, cp, 2, v);
    EXPECT_EQ(v, INDEF_DOUBLE);
    tbtclo(tp);
    auto b = bytes("d.tab");
    // After the 768 bytes of header come two rows of one 8-byte double.
    ASSERT_EQ(b.size(), 768u + 16);
    EXPECT_EQ(0, std::memcmp(b.data() + 768, "\x47\xDE\x17\xB8\x43\x57\x69\x1B", 8));
}

TEST_F(Table, RowsAndErrors) {
    IRAFPointer tp = open_new("r");
    IRAFPointer cp = def(tp, "i", DTYPE_INT);
    tbtcre(tp);
    tbepti(tp, cp, 1, 5);
    tbepti(tp, cp, 4, 7);  // rows 2 and 3 come as null rows
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 4);
    int v;
    tbegti(tp, cp, 3, v);
    EXPECT_EQ(v, INDEF_INT);
    // A get past the last row raises, whereas a put past it extends the table. The error has its
    // own code, distinct from that of a row below one, so a caller can tell the end of the data
    // from a bad row number.
    Caught e = catch_tb([&] { tbegti(tp, cp, 5, v); });
    EXPECT_EQ(e.code, TERR_ROW_BEYOND_EOF);
    EXPECT_EQ(e.msg, "input row is beyond EOF");
    e = catch_tb([&] { tbegti(tp, cp, 0, v); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(e.msg, "row number less than one is invalid");
    e = catch_tb([&] { tbepti(tp, cp, 0, 1); });
    EXPECT_EQ(e.msg, "row number less than one is invalid");
    tbtclo(tp);

    tp = open("r.tab", TMODE_READ);
    // The earlier column handle belonged to the closed table, so the column is looked up again.
    cp = tbcnum(tp, 1);
    e = catch_tb([&] { tbepti(tp, cp, 1, 1); });
    EXPECT_EQ(e.code, TERR_READONLY);
    EXPECT_EQ(e.msg, "can't write to table; it's readonly");
    e = catch_tb([&] { def(tp, "j", DTYPE_INT); });
    EXPECT_EQ(e.code, TERR_READONLY);
    EXPECT_EQ(e.msg, "can't define new columns in readonly table");
    e = catch_tb([&] { tbtflu(tp); });
    EXPECT_EQ(e.code, TERR_READONLY);
    EXPECT_EQ(e.msg, "tbtflu:  table is readonly");
    // The refused writes leave the read-only table usable.
    tbegti(tp, cp, 4, v);
    EXPECT_EQ(v, 7);
    tbtclo(tp);
}

TEST_F(Table, OpenErrors) {
    struct Case {
        const char* name;
        int mode;
        int code;
        const char* msg;
    } cases[] = {
        {"  ", TMODE_NEW, TERR_GENERAL, "tbtopn:  Table name is null or blank."},
        {"x.tab[r:a>1]", TMODE_NEW, TERR_GENERAL,
         "tbtopn:  Row and column selectors may only be used with existing tables."},
        {"x.tab", TMODE_WRITE, TERR_BAD_IOMODE, "tbtopn:  the specified I/O mode is not supported for a table"},
        {"[3]", TMODE_NEW, TERR_GENERAL, "tbnparse:  no file name specified"},
    };
    for (const auto& c : cases) {
        Caught e = catch_tb([&] { tbtopn(X(c.name), c.mode, 0); });
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(e.msg, c.msg) << c.name;
    }
    // The message quotes the name as the caller gave it, without the .tab that the open adds.
    Caught e = catch_tb([&] { tbtopn(X(path("none").c_str()), TMODE_READ, 0); });
    EXPECT_EQ(e.msg, "Table `" + path("none") + "' does not exist or cannot be opened.");
    EXPECT_EQ(entries(), 0u);
}

TEST_F(Table, ParameterErrors) {
    IRAFPointer tp = open_new("p");
    Caught e = catch_tb([&] { tbpset(tp, TPAR_TABLE_TYPE, 15); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(e.msg, "tbpset:  15 is not a valid table type");
    e = catch_tb([&] { tbpset(tp, 99, 1); });
    EXPECT_EQ(e.code, TERR_BAD_OPTION);
    EXPECT_EQ(e.msg, "invalid option for tbpset");
    e = catch_tb([&] { tbpsta(tp, 99); });
    EXPECT_EQ(e.code, TERR_UNKNOWN_PARAM);
    EXPECT_EQ(e.msg, "unknown parameter for tbpsta");
    // The buffer size can be asked for only once the file is open, and the same goes for the flush
    // below.
    e = catch_tb([&] { tbpsta(tp, TPAR_BUFFER_SIZE); });
    EXPECT_EQ(e.code, TERR_NOT_OPEN);
    e = catch_tb([&] { tbtflu(tp); });
    EXPECT_EQ(e.code, TERR_NOT_OPEN);
    EXPECT_EQ(e.msg, "tbtflu:  table is not open");
    EXPECT_EQ(tbpsta(tp, TPAR_DATA_SIZE), 0);
    tbpset(tp, TPAR_MAXPAR, 15);
    // Fifteen parameter records and five column slots take 48 + 1200 + 320 = 1568 bytes, or 784
    // units; the rows start at the next one, counted from one.
    EXPECT_EQ(tb_table_or_null(tp)->data_start, 785);
    tbpset(tp, TPAR_ALLOC_ROWS, 7);  // row-ordered tables reserve no rows
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), 100);
    tbpset(tp, TPAR_SUBTYPE, 1302);  // not a text table: nothing
    tbpset(tp, TPAR_TABLE_TYPE, 12);
    EXPECT_EQ(tbpsta(tp, TPAR_TABLE_TYPE), 12);
    def(tp, "a", DTYPE_INT);
    def(tp, "b", DTYPE_INT);
    // Asking for no column slots still leaves two, because the slots cannot go below the columns
    // defined.
    tbtchs(tp, -1, 0, -1, -1);
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_COLS), 2);
    // Two int columns are 8 bytes, which is two words of four bytes.
    EXPECT_EQ(tbpsta(tp, TPAR_USED_ROWLEN_WORDS), 2);
    tbtcre(tp);  // a column-ordered file
    EXPECT_EQ(tbpsta(tp, TPAR_TABLE_TYPE), TKIND_COLUMN_ORDERED);
    tbtclo(tp);

    IRAFPointer fp = tbtopn(X(path("out.fits").c_str()), TMODE_NEW, 0);
    EXPECT_EQ(tbpsta(fp, TPAR_TABLE_TYPE), TKIND_FITS);
    // The file name's extension has already fixed the FITS type, and the request for another type
    // is passed over without an error.
    tbpset(fp, TPAR_TABLE_TYPE, 12);
    EXPECT_EQ(tbpsta(fp, TPAR_TABLE_TYPE), TKIND_FITS);
    tbtclo(fp);

    tp = open_new("q");
    tbtcre(tp);
    // After tbtcre the file has its layout, so a change of type raises here instead of being
    // ignored.
    e = catch_tb([&] { tbpset(tp, TPAR_TABLE_TYPE, 12); });
    EXPECT_EQ(e.code, TERR_TYPE_AFTER_OPEN);
    EXPECT_EQ(e.msg, "can't specify table type after opening table");
    e = catch_tb([&] { tbtcre(tp); });
    EXPECT_EQ(e.msg, "tbtcre:  table is already open");
    tbtclo(tp);
}

TEST_F(Table, TypeDetectionAndNames) {
    int exists;
    // Where no file exists the extension decides, and it must match in full: .fits, .fit and .hhf
    // give FITS, but .fitsx does not.
    EXPECT_EQ(tbttyp(X(path("out.fits").c_str()), exists), TKIND_FITS);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(tbttyp(X(path("out.fit").c_str()), exists), TKIND_FITS);
    EXPECT_EQ(tbttyp(X(path("out.hhf").c_str()), exists), TKIND_FITS);
    EXPECT_EQ(tbttyp(X(path("out").c_str()), exists), TKIND_ROW_ORDERED);
    EXPECT_EQ(tbttyp(X(path("out.fitsx").c_str()), exists), TKIND_ROW_ORDERED);
    EXPECT_EQ(tbttyp(X("STDIN"), exists), TKIND_TEXT);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(tbttyp(X(""), exists), 0);
    // Once a file exists its contents count, and one of no bytes is taken for a text table.
    write_bytes("empty", {});
    EXPECT_EQ(tbttyp(X(path("empty").c_str()), exists), TKIND_TEXT);
    EXPECT_EQ(exists, 1);
    // FITS cards, but a newline among the first 1440 bytes.
    std::string fits(2880, ' ');
    fits.replace(0, 30, "SIMPLE  =                    T");
    fits.replace(80, 9, "BITPIX  =");
    fits.replace(160, 9, "NAXIS   =");
    write_bytes("f.dat", std::vector<uint8_t>(fits.begin(), fits.end()));
    EXPECT_EQ(tbttyp(X(path("f.dat").c_str()), exists), TKIND_FITS);
    fits[100] = '\n';
    write_bytes("f.dat", std::vector<uint8_t>(fits.begin(), fits.end()));
    EXPECT_EQ(tbttyp(X(path("f.dat").c_str()), exists), TKIND_TEXT);

    IRAFPointer tp = tbtopn(X("STDOUT"), TMODE_NEW, 0);
    EXPECT_EQ(tbpsta(tp, TPAR_TABLE_TYPE), TKIND_TEXT);
    tbtclo(tp);

    XCHAR out[256];
    // The extension goes before the bracket part and only where the file name has none. The dot in
    // dir.d belongs to the directory and does not count.
    tbtext(X("x[1]"), out, 255);
    EXPECT_EQ(s8(out), "x.tab[1]");
    tbtext(X("x.dat"), out, 255);
    EXPECT_EQ(s8(out), "x.dat");
    tbtext(X("dir.d/x"), out, 255);
    EXPECT_EQ(s8(out), "dir.d/x.tab");
    // The file part is not parsed a second time, and no part of a long
    // name is cut: the extension goes where the name's one parse says.
    tbtext(X("x\\[1] [ ]"), out, 255);
    EXPECT_EQ(s8(out), "x\\[1].tab[ ]");
    {
        const std::string selector = "[c:" + std::string(300, 'a') + "]";
        std::vector<XCHAR> big(1025);
        tbtext(X(("x" + selector).c_str()), big.data(), 1024);
        EXPECT_EQ(s8(big.data()), "x.tab" + selector);
    }
    // With .tab added the name would take 12 characters against a limit of 10; it raises rather
    // than being cut.
    Caught e = catch_tb([&] { tbtext(X("abcdefgh"), out, 10); });
    EXPECT_EQ(e.msg, "table name is too long");
    e = catch_tb([&] { tbtext(X("  "), out, 10); });
    EXPECT_EQ(e.msg, "no table name given");

    tp = open_new("made");
    tbtcre(tp);
    tbtnam(tp, out, 255);
    EXPECT_EQ(s8(out), path("made.tab"));
    tbtclo(tp);
    EXPECT_TRUE(tbtacc(X(path("made.tab").c_str())));
    EXPECT_FALSE(tbtacc(X(path("nothing.tab").c_str())));

    // A binary table file without an extension is found but opened as t.tab.
    std::filesystem::rename(path("made.tab"), path("bare"));
    EXPECT_EQ(tbttyp(X(path("bare").c_str()), exists), TKIND_ROW_ORDERED);
    e = catch_tb([&] { tbtopn(X(path("bare").c_str()), TMODE_READ, 0); });
    EXPECT_NE(e.code, 0);
    // A file part that ends in an escaped bracket group, followed by an
    // empty group, is the file's name as it stands: the table made under
    // that name opens again under it (the file part was parsed a second
    // time, so the table was made as `esc.tab\[1]' and then not found).
    for (const char* name : {"esc\\[1] [ ]", "esc2:\\[1)] [  ]0]x]"}) {
        SCOPED_TRACE(name);
        tp = open_new(name);
        def(tp, "a", DTYPE_INT);
        tbtcre(tp);
        tbtclo(tp);
        // Stays zero if the open raises, so that a failed open is not followed by a close.
        IRAFPointer again = 0;
        e = catch_tb([&] { again = tbtopn(X(path(name).c_str()), TMODE_READ, 0); });
        EXPECT_EQ(e.code, 0) << e.msg;
        if (again != 0) tbtclo(again);
    }
    // The backslash remains part of the name on disk, and .tab comes after the escaped group.
    EXPECT_TRUE(std::filesystem::exists(path("esc\\[1].tab")));
}

TEST_F(Table, ColumnDefinitionAndLookup) {
    IRAFPointer tp = open_new("c");
    IRAFPointer a = def(tp, "a", DTYPE_REAL);
    IRAFPointer b = def(tp, "b", DTYPE_SHORT);
    IRAFPointer c = def(tp, "c", -10);
    Caught e = catch_tb([&] { tbcfmt(tp, c, X("%-10s")); });  // no file to write yet
    EXPECT_EQ(e.code, TERR_NOT_OPEN);
    tbtcre(tp);
    EXPECT_EQ(tbcigi(b, CPAR_NUMBER), 2);
    XCHAR fmt[80];
    // The column record in the file keeps the format without its percent sign, and tbcigt returns
    // it with one.
    tbcigt(c, CPAR_FORMAT, fmt, 79);
    EXPECT_EQ(s8(fmt), "%-10s");
    tbcigt(a, CPAR_FORMAT, fmt, 79);
    EXPECT_EQ(s8(fmt), "%15.7g");
    EXPECT_EQ(tbcigi(a, CPAR_FORMAT_WIDTH), 15);
    EXPECT_EQ(tbcigi(c, CPAR_DATATYPE), -10);
    tbcfmt(tp, c, X("%s"));
    // A format without a width falls back on one from the column: ten characters for this text
    // column and 25 for the real column under %g. An explicit width, as in %12.5e, is taken as
    // given.
    EXPECT_EQ(tbcigi(c, CPAR_FORMAT_WIDTH), 10);
    tbcfmt(tp, a, X("%g"));
    EXPECT_EQ(tbcigi(a, CPAR_FORMAT_WIDTH), 25);
    tbcfmt(tp, a, X("%12.5e"));
    EXPECT_EQ(tbcigi(a, CPAR_FORMAT_WIDTH), 12);
    // Neither an empty format nor one that lacks the percent sign displaces the default of column
    // b.
    tbcfmt(tp, b, X(""));
    tbcigt(b, CPAR_FORMAT, fmt, 79);
    EXPECT_EQ(s8(fmt), "%11d");
    tbcfmt(tp, b, X("10.3f"));
    tbcigt(b, CPAR_FORMAT, fmt, 79);
    EXPECT_EQ(s8(fmt), "%11d");

    // Names in the table's order, and out of it: c, a, b.
    XCHAR names[3 * TB_NAME_SLOT] = {};
    tbstrfrom8(names, "c", 79);
    tbstrfrom8(names + TB_NAME_SLOT, "A", 79);
    tbstrfrom8(names + 2 * TB_NAME_SLOT, "b", 79);
    IRAFPointer found[3];
    tbcfnd(tp, names, found, 3);
    EXPECT_EQ(found[0], c);
    EXPECT_EQ(found[1], a);
    EXPECT_EQ(found[2], b);
    IRAFPointer one;
    // A leading blank is part of the name. A name that is not found gives a zero handle and no
    // error.
    tbcfnd1(tp, X(" a"), one);
    EXPECT_EQ(one, 0);

    e = catch_tb([&] { def(tp, "w", -1023); });
    EXPECT_EQ(e.code, TERR_BAD_DATATYPE);
    EXPECT_EQ(e.msg, "char string column can't be that wide");
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 3);
    IRAFPointer wide = def(tp, "w", -1022);
    // 1022 characters is the widest text column, and two characters go into one unit.
    EXPECT_EQ(tb_column_or_null(wide)->cell_length, 511);
    e = catch_tb([&] { def(tp, "x", DTYPE_CHAR); });
    EXPECT_EQ(e.msg, "invalid data type for a table column");
    IRAFPointer arr = def(tp, "arr", DTYPE_DOUBLE, 3);
    // Three doubles of four units each.
    EXPECT_EQ(tb_column_or_null(arr)->cell_length, 12);
    // A second column of one name is refused; nothing is added.
    e = catch_tb([&] { def(tp, "A", DTYPE_INT); });
    EXPECT_EQ(e.msg, "tbcdef:  column `A' already exists");
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 5);
    IRAFPointer other = def(tp, "d", DTYPE_INT);
    EXPECT_NE(other, a);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 6);
    // The first five columns fill the default slots; the sixth makes room for eleven.
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_COLS), 11);
    e = catch_tb([&] { tbcigi(a, 99); });
    EXPECT_EQ(e.msg, "tbcigi:  unknown parameter");
    int ndim, ax[7];
    tbciga(tp, arr, ndim, ax, 7);
    EXPECT_EQ(ndim, 1);
    EXPECT_EQ(ax[0], 3);
    // The axes multiply to 3, the number of elements the column holds.
    const int two_three[] = {1, 3};
    tbcisa(tp, arr, 2, two_three);
    // Eight axes of one multiply to the single element of column a, so the number of dimensions is
    // the only thing wrong.
    const int ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    e = catch_tb([&] { tbcisa(tp, a, 8, ones); });
    EXPECT_EQ(e.msg, "tbcisa:  column `a', dimension 8 is too large");
    tbtclo(tp);
}

TEST_F(Table, SizeChangeKeepsEveryValue) {
    IRAFPointer tp = open_new("s");
    IRAFPointer i = def(tp, "i", DTYPE_INT);
    IRAFPointer t = def(tp, "t", -7);
    tbtcre(tp);
    for (int r = 1; r <= 50; r++) {
        tbepti(tp, i, r, r * 3);
        tbeptt(tp, t, r, X(("row" + std::to_string(r)).c_str()));
    }
    tbhadt(tp, X("OBJECT"), X("m31"));
    tbtclo(tp);
    // The size change goes through a temporary file, so an unusual mode shows whether the
    // permissions are carried over.
    chmod(path("s.tab").c_str(), 0640);

    tp = open("s.tab", TMODE_UPDATE);
    tbpset(tp, TPAR_MAXPAR, 12);                // moves the rows
    IRAFPointer d = def(tp, "d", DTYPE_DOUBLE); // widens every row
    // With OBJECT these make 21 parameters, more than the 12 slots set above, and the growth by
    // ten gives 22.
    for (int k = 0; k < 20; k++) tbhadi(tp, X(("K" + std::to_string(k)).c_str()), k);  // grows maxpar again
    EXPECT_EQ(tbpsta(tp, TPAR_MAXPAR), 22);
    // Row 51 is one past the end, so this put also adds a row.
    tbeptd(tp, d, 51, 2.5);
    tbtclo(tp);

    EXPECT_EQ(entries(), 1u);  // no temporary file left behind
    struct stat st;
    ASSERT_EQ(stat(path("s.tab").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    tp = open("s.tab", TMODE_READ);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 51);
    EXPECT_EQ(tbpsta(tp, TPAR_NPARAMS), 21);
    EXPECT_EQ(tb_table_or_null(tp)->data_start, tbtbod(22, 5));
    for (int r = 1; r <= 50; r++) {
        int v;
        double dv;
        tbegti(tp, tbcnum(tp, 1), r, v);
        EXPECT_EQ(v, r * 3);
        EXPECT_EQ(get_text(tp, tbcnum(tp, 2), r), "row" + std::to_string(r));
        // Rows written before column d existed must read as null in it, not as leftover bytes.
        tbegtd(tp, tbcnum(tp, 3), r, dv);
        EXPECT_EQ(dv, INDEF_DOUBLE);
    }
    XCHAR text[80];
    tbhgtt(tp, X("OBJECT"), text, 79);
    EXPECT_EQ(s8(text), "m31");
    EXPECT_EQ(tbhgti(tp, X("K19")), 19);
    tbtclo(tp);
}

TEST_F(Table, SizeChangeFailureKeepsTheTable) {
    IRAFPointer tp = open_new("f");
    IRAFPointer i = def(tp, "i", DTYPE_INT);
    tbtcre(tp);
    for (int r = 1; r <= 5; r++) tbepti(tp, i, r, r);
    tbtclo(tp);
    // The copy of the bytes is taken after the close, as the state the failed change must leave
    // behind.
    auto before = bytes("f.tab");
    tp = open("f.tab", TMODE_UPDATE);
    // The copy cannot be written whole: files may not grow past 1000 bytes.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 1000;
    // With the signal ignored, a write past the limit fails with an error; by default the signal
    // would end the test process.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // Twenty parameter slots need 48 + 1600 + 320 = 1968 bytes of header alone, well over the
    // limit, while the present file of 788 bytes is under it.
    Caught e = catch_tb([&] { tbpset(tp, TPAR_MAXPAR, 20); });
    // The limit is restored before the checks, so that it cannot affect them or the tests that
    // follow.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(tbpsta(tp, TPAR_MAXPAR), 5);
    EXPECT_EQ(entries(), 1u);  // the temporary file is gone
    EXPECT_EQ(bytes("f.tab"), before);
    int v;
    // The table and the column handle taken from it must still work after the failure.
    tbegti(tp, i, 5, v);
    EXPECT_EQ(v, 5);
    tbtclo(tp);
}

TEST_F(Table, HeaderParameters) {
    IRAFPointer tp = open_new("h");
    tbtcre(tp);
    tbhadd(tp, X("EXPTIME"), 1.5);
    tbhadt(tp, X("OBJECT"), X("NGC 1234"));
    std::string seventy(70, 'x');
    tbhadt(tp, X("LONG"), X(seventy.c_str()));
    // HISTORY adds a new record at each call, while other keywords replace their value. The
    // lower-case keyword below ends up in the file in upper case.
    tbhadt(tp, X("HISTORY"), X("first"));
    tbhadt(tp, X("history"), X("second"));
    tbhadt(tp, X("FLAG"), X("yes"));
    EXPECT_EQ(tbpsta(tp, TPAR_MAXPAR), 10);  // the sixth parameter grew maxpar
    tbhadi(tp, X("EXPOSURE"), 2);
    tbhpcm(tp, X("EXPTIME"), X("seconds"));
    tbhadd(tp, X("EXPTIME"), 2.0);  // keeps the comment
    XCHAR text[100];
    tbhgcm(tp, X("EXPTIME"), text, 99);
    EXPECT_EQ(s8(text), "seconds");
    EXPECT_EQ(tbhgtd(tp, X("EXPTIME")), 2.0);
    EXPECT_EQ(tbhgtb(tp, X("FLAG")), 1);
    tbhadt(tp, X("TWO"), X("2"));
    // A text is true here if it is yes; the number 2 does not count as true.
    EXPECT_EQ(tbhgtb(tp, X("TWO")), 0);
    tbhadt(tp, X("HALF"), X("2.5"));
    // Header text read as an int is rounded, and text that is not a number gives the null int.
    EXPECT_EQ(tbhgti(tp, X("HALF")), 3);
    EXPECT_EQ(tbhgti(tp, X("OBJECT")), INDEF_INT);
    EXPECT_EQ(tbhgti(tp, X("EXPOSURETIME")), 2);  // matched on 8 characters
    int dtype = -1;
    XCHAR kw[10];
    // Parameter number 0 raises nothing: it gives type 0 and an empty keyword.
    tbhgnp(tp, 0, kw, dtype, text);
    EXPECT_EQ(dtype, 0);
    EXPECT_EQ(s8(kw), "");
    tbhgnp(tp, 2, kw, dtype, text);
    EXPECT_EQ(s8(kw), "OBJECT");
    EXPECT_EQ(dtype, DTYPE_CHAR);
    EXPECT_EQ(s8(text), "NGC 1234");

    // The put routines change a parameter that exists and the add routines may create one, so a
    // put of HISTORY has no single record to aim at.
    Caught e = catch_tb([&] { tbhptt(tp, X("HISTORY"), X("x")); });
    EXPECT_EQ(e.code, TERR_ADD_COMMENT);
    EXPECT_EQ(e.msg, "use tbhadt, not tbhptt, to add new comment or history");
    e = catch_tb([&] { tbhadd(tp, X("COMMENT"), 1.0); });
    EXPECT_EQ(e.code, TERR_NUMERIC_COMMENT);
    EXPECT_EQ(e.msg, "tbhadd:  can't put numeric parameter as comment or history");
    e = catch_tb([&] { tbhptb(tp, X("HISTORY"), 1); });
    EXPECT_EQ(e.msg, "tbhptb:  may not put Boolean parameter as comment or history");
    e = catch_tb([&] { tbhptd(tp, X("NOPE"), 1.0); });
    EXPECT_EQ(e.code, TERR_PARAM_NOT_FOUND);
    EXPECT_EQ(e.msg, "tbhptd:  `NOPE' not found; use tbhadd to add new parameter");
    e = catch_tb([&] { tbhgtb(tp, X("NOPE")); });
    EXPECT_EQ(e.msg, "tbhgtb:  table header parameter `NOPE' not found");
    tbtclo(tp);

    auto b = bytes("h.tab");
    // Parameter records are numbered from one and follow the 48 bytes of the size record, 80 bytes
    // each.
    auto rec = [&](int n) { return std::string(b.begin() + 48 + 80 * (n - 1), b.begin() + 48 + 80 * n); };
    std::string r1 = rec(1);
    EXPECT_EQ(r1.substr(0, 9), "EXPTIME d");
    // The number is left-justified in 25 characters after keyword and type, and the comment
    // follows behind a blank.
    EXPECT_EQ(r1.substr(9, 25), "2" + std::string(24, ' '));
    EXPECT_EQ(r1.substr(34, 8), " seconds");
    EXPECT_EQ(r1[42], '\0');
    EXPECT_EQ(rec(2).substr(0, 20), std::string("OBJECT  t'NGC 1234'\0", 20));
    // Keyword, type and 70 characters come to 79 of the 80 bytes, so this text stands without the
    // quotes that OBJECT has.
    EXPECT_EQ(rec(3).substr(0, 79), "LONG    t" + seventy);
    EXPECT_EQ(rec(4).substr(0, 15), std::string("HISTORY tfirst\0", 15));
    EXPECT_EQ(rec(5).substr(0, 16), std::string("HISTORY tsecond\0", 16));
    EXPECT_EQ(rec(10), std::string(80, ' '));  // reserved when maxpar grew
}

TEST_F(Table, DamagedFilesAreRefused) {
    IRAFPointer tp = open_new("g");
    IRAFPointer i = def(tp, "i", DTYPE_INT);
    tbtcre(tp);
    tbepti(tp, i, 2, 9);
    tbtclo(tp);
    const auto good = bytes("g.tab");
    struct Case {
        size_t at;      // byte to change
        int32_t value;  // new int there
        const char* msg;
    } cases[] = {
        {16, -1, "tbtrsi:  table header is damaged"},           // ncols
        {0, -5, "tbtrsi:  table header is damaged"},            // nparams
        {4, 100000, "tbtrsi:  table header is damaged"},        // maxpar beyond the file
        {8, 1000, "tbtrsi:  table header is damaged"},          // rows beyond the file
        {28, 0x7FFFFFF0, "tbtrsi:  table header is damaged"},   // rowlen
        {448 + 4, 5, "tbcrcd:  bad column record 1 in table header"},  // offset beyond rowlen
        {448 + 8, -3, "tbcrcd:  bad column record 1 in table header"},
    };
    for (const auto& c : cases) {
        // Each case starts from the good bytes, so that one damaged word alone causes the error.
        auto b = good;
        // Writes the int high byte first, as the file stores it.
        for (int k = 0; k < 4; k++) b[c.at + k] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (24 - 8 * k));
        write_bytes("g.tab", b);
        Caught e = catch_tb([&] { tbtopn(X(path("g.tab").c_str()), TMODE_UPDATE, 0); });
        EXPECT_EQ(e.msg, c.msg) << c.at;
        EXPECT_NE(e.code, 0);
    }
    auto b = good;
    // The column records start at byte 448, so 400 bytes end inside the parameter records.
    b.resize(400);  // column records cut off
    write_bytes("g.tab", b);
    Caught e = catch_tb([&] { tbtopn(X(path("g.tab").c_str()), TMODE_READ, 0); });
    EXPECT_EQ(e.msg, "tbtrsi:  table header is damaged");
}

TEST_F(Table, CloseReportsAFailedWrite) {
    IRAFPointer tp = open_new("w");
    IRAFPointer t = def(tp, "t", -200);
    tbtcre(tp);
    // The header is written before the limit is lowered, which leaves only the rows to fail.
    tbtflu(tp);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 2000;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Caught put_error;
    // A hundred rows of 200 bytes pass the limit of 2000 many times over. Rows may be held in a
    // buffer, so the error can show at a put or only at the close, and the test accepts either.
    for (int r = 1; r <= 100 && put_error.code == 0; r++)
        put_error = catch_tb([&] { tbeptt(tp, t, r, X("some text")); });
    Caught close_error = catch_tb([&] { tbtclo(tp); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(put_error.code != 0 || close_error.code != 0);
    if (put_error.code != 0) {
        close_error = catch_tb([&] { tbtclo(tp); });
    }
    // A close that fails must still release the table, or the handle would stay in use for good.
    EXPECT_EQ(tb_table_or_null(tp), nullptr);
}

}  // namespace

namespace {

// A row longer than its columns (or a table of no columns) holds units no
// column owns; header, row and column changes keep them, so the file still
// covers every row its size record counts.
TEST_F(Table, ChangesKeepTheUnitsPastTheLastColumn) {
    struct Case {
        const char* what;
        int ncols;                       // written into the header
        void (*change)(IRAFPointer tp);  // done in update mode
    } cases[] = {
        {"parameters added", 1,
         [](IRAFPointer tp) {
             // Eight parameters do not fit the five default slots, so the header grows and the
             // rows have to move.
             for (int k = 0; k < 8; k++) tbhadi(tp, X(("P" + std::to_string(k)).c_str()), k);
         }},
        {"parameters added, no column", 0,
         [](IRAFPointer tp) {
             for (int k = 0; k < 8; k++) tbhadi(tp, X(("P" + std::to_string(k)).c_str()), k);
         }},
        {"rows added", 1, [](IRAFPointer tp) { tbepti(tp, tbcnum(tp, 1), 6, 3); }},
        {"rows added, no column", 0, [](IRAFPointer tp) { tbtwer(tp, 6); }},
        {"column added", 1,
         [](IRAFPointer tp) {
             IRAFPointer cp = 0;
             tbcdef1(tp, cp, X("d"), X(""), X(""), DTYPE_DOUBLE, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IRAFPointer tp = open_new("u");
        IRAFPointer i = def(tp, "i", DTYPE_INT);
        tbtcre(tp);
        tbepti(tp, i, 2, 9);
        tbtclo(tp);
        // used_rowlen and rowlen 2 -> 5 units, the two rows grown to match.
        auto b = bytes("u.tab");
        // Header words at these offsets are the number of columns, the used row length and the row
        // length, the last two in units of two bytes.
        const int32_t words[][2] = {{16, c.ncols}, {24, 5}, {28, 5}};
        for (const auto& w : words)
            for (int k = 0; k < 4; k++) b[w[0] + k] = static_cast<uint8_t>(static_cast<uint32_t>(w[1]) >> (24 - 8 * k));
        // Two rows gain three units of two bytes, 12 bytes in all, and the file has 768 + 2 * 10 =
        // 788.
        b.resize(b.size() + 2 * 3 * 2, 0);
        write_bytes("u.tab", b);
        IRAFPointer fixture = open("u.tab", TMODE_READ);
        // The count is taken from the edited file itself, so the later check rests on what an open
        // accepts.
        const int nrows = tbpsta(fixture, TPAR_NROWS);
        tbtclo(fixture);

        Caught e = catch_tb([&] {
            IRAFPointer u = open("u.tab", TMODE_UPDATE);
            c.change(u);
            tbtclo(u);
        });
        ASSERT_EQ(e.msg, "");
        // An open refuses a file too short for the rows its header counts. A change that dropped
        // the extra units but kept the row length would therefore fail here.
        e = catch_tb([&] {
            IRAFPointer r = open("u.tab", TMODE_READ);
            EXPECT_GE(tbpsta(r, TPAR_NROWS), nrows);
            tbtclo(r);
        });
        EXPECT_EQ(e.msg, "");
        // The next case builds u.tab anew, because the header edited here would not suit it.
        std::remove(path("u.tab").c_str());
    }
}

}  // namespace
