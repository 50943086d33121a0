// The component-table writer's and reader's calls through the entry points,
// and the file they leave, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tests/tbfixture.h"

namespace {

using Writer = TbScratchDir;

struct Column {
    const char* name;
    // Width in characters. It is passed negated as the column's data type, which is how a text
    // column is declared.
    int width;
};
const Column kColumns[] = {{"TIME", 26}, {"COMPNAME", 18}, {"FILENAME", 50}, {"COMMENT", 68}};
const char* const kRows[][4] = {
    {"Mar 15 2001 12:00:00", "wfpc2_f555w", "wfpc2$f555w.tab", "a component"},
    {"Apr 01 2001 00:00:00", "nic_cor", "nicmos$cor.tab[thru]", "x"},
};
const char* const kKeys[][2] = {
    {"INSTRUME", "wfpc2"},
    {"DBTABLE", "CRCOMPLIST"},
    {"DESCRIP", "The lookup table for the QVT component throughputs"},
    {"HISTORY", "created by gantrel"},
    {"USEAFTER", "Mar 15 2001 12:00:00"},
};

// The writer's call sequence for a binary table output.
void write_table(const std::string& output) {
    IRAFPointer tp = c_tbtopn(output.c_str(), TMODE_NEW, 0);
    // Room for ten keywords is set before the table is created; kKeys fills five, and
    // expected_file counts the rest as blank records.
    c_tbpset(tp, TPAR_MAXPAR, 5 + 5);
    IRAFPointer cp[4] = {};
    for (int c = 0; c < 4; c++) c_tbcdef1(tp, &cp[c], kColumns[c].name, "", "", -kColumns[c].width, 1);
    c_tbtcre(tp);
    // Table rows count from 1, hence r + 1. The cut to the column width changes nothing for the
    // present values, which all fit.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 4; c++) c_tbeptt(tp, cp[c], r + 1, std::string(kRows[r][c]).substr(0, kColumns[c].width).c_str());
    for (const auto& k : kKeys) c_tbhadt(tp, k[0], k[1]);
    c_tbtclo(tp);
}

std::vector<uint8_t> expected_file() {
    Bytes e;
    // The leading 5 and 10 are the keywords written and the room set in write_table; 2 rows, 4
    // columns and the row length of 81 also follow from the tables above, so a change there must
    // be carried here.
    e.i32(5).i32(10).i32(2).i32(2).i32(4).i32(5).i32(81).i32(81).i32(11).i32(3).i32(0).i32(0);
    for (const auto& k : kKeys) {
        // Pads the name to eight characters: DBTABLE gets one blank, INSTRUME none. A longer name
        // would wrap the unsigned count.
        std::string key = std::string(k[0]) + std::string(8 - std::strlen(k[0]), ' ');
        // HISTORY text is stored bare, while the other values are wrapped in single quotes.
        std::string rec = key + "t" + (std::string(k[0]) == "HISTORY" ? std::string(k[1]) : "'" + std::string(k[1]) + "'");
        e.text(rec, 80);
    }
    for (int i = 0; i < 5; i++) e.fill(' ', 80);
    int offset = 0;
    for (int c = 0; c < 4; c++) {
        // Lengths and offsets are in two-byte units, rounded up: widths 26, 18, 50 and 68 give
        // lengths 13, 9, 25 and 34, so offsets 0, 13, 22 and 47, and a row of 81.
        int len = (kColumns[c].width + 1) / 2;
        e.i32(c + 1).i32(offset).i32(len).i32(-kColumns[c].width);
        e.text(kColumns[c].name, 20).text("", 20).text("-" + std::to_string(kColumns[c].width) + "s", 8);
        offset += len;
    }
    e.i32(5).fill(0, 60);
    for (const auto& row : kRows)
        for (int c = 0; c < 4; c++) e.text(row[c], 2 * ((kColumns[c].width + 1) / 2));
    return e.b;
}

TEST_F(Writer, BinaryTableByteForByte) {
    write_table(path("comp"));
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    std::vector<uint8_t> got = bytes("comp.tab");
    std::vector<uint8_t> want = expected_file();
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the expected
    // size.
    ASSERT_EQ(got.size(), want.size());
    // 48 bytes of header, 10 keyword records of 80, 4 column records of 64 and a 64-byte block
    // make 1168.
    EXPECT_EQ(got.size(), 1168u + 2 * 162u);  // data at byte 1168, rows of 81 units
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << "byte " << i;
}

TEST_F(Writer, ReaderSeesTheColumns) {
    write_table(path("comp"));
    IRAFPointer tp = c_tbtopn(path("comp.tab").c_str(), TMODE_READ, 0);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    char name[64];
    for (int c = 1; c <= 4; c++) {
        IRAFPointer cp = c_tbcnum(tp, c);
        ASSERT_NE(cp, 0);
        c_tbcigt(cp, CPAR_NAME, name, 63);
        EXPECT_EQ(c_iraferr(), 0);
        EXPECT_STREQ(name, kColumns[c - 1].name);
    }
    // Columns count from 1, so 0 and 5 fall just outside the four; both give a zero handle without
    // raising an error.
    EXPECT_EQ(c_tbcnum(tp, 0), 0);
    EXPECT_EQ(c_tbcnum(tp, 5), 0);
    EXPECT_EQ(c_iraferr(), 0);
    char text[100];
    // Row 2 of FILENAME holds brackets, which must come back as plain text.
    c_tbegtt(tp, c_tbcnum(tp, 3), 2, text, 99);
    EXPECT_STREQ(text, "nicmos$cor.tab[thru]");
    c_tbtclo(tp);
    EXPECT_EQ(c_iraferr(), 0);
}

TEST_F(Writer, MissingTableIsAnErrorUntilTheNextCall) {
    IRAFPointer tp = c_tbtopn(path("nothere.tab").c_str(), TMODE_READ, 0);
    EXPECT_EQ(tp, 0);
    EXPECT_EQ(c_iraferr(), TERR_GENERAL);
    EXPECT_EQ(std::string(c_iraferrmsg()), "Table `" + path("nothere.tab") + "' does not exist or cannot be opened.");
    write_table(path("comp"));
    tp = c_tbtopn(path("comp.tab").c_str(), TMODE_READ, 0);
    // The earlier failure must not linger: calls that succeed reset both the code and the message.
    EXPECT_EQ(c_iraferr(), 0);
    EXPECT_STREQ(c_iraferrmsg(), "");
    c_tbtclo(tp);
}

TEST_F(Writer, LongNameCutAndFailedDefinitionKeepsHandle) {
    IRAFPointer tp = c_tbtopn(path("t.fits").c_str(), TMODE_NEW, 0);
    std::string longname(68, 'n');
    IRAFPointer cp = 0;
    c_tbcdef1(tp, &cp, longname.c_str(), "", "", DTYPE_INT, 1);
    ASSERT_NE(cp, 0);
    char name[64] = "garbage";
    c_tbcigt(cp, CPAR_NAME, name, 63);
    EXPECT_EQ(std::string(name), std::string(63, 'n'));
    // An arbitrary nonzero value, so that a failed definition overwriting the handle would show.
    IRAFPointer keep = 1234;
    c_tbcdef1(tp, &keep, "bad", "", "", DTYPE_LONG, 1);
    EXPECT_EQ(c_iraferr(), TERR_BAD_DATATYPE);
    EXPECT_STREQ(c_iraferrmsg(), "invalid data type for a table column");
    EXPECT_EQ(keep, 1234);
    // The buffer still holds the 63 letters from the earlier call, so an empty result proves this
    // one wrote to it.
    c_tbcigt(cp, 99, name, 63);
    EXPECT_EQ(c_iraferr(), TERR_UNKNOWN_PARAM);
    EXPECT_STREQ(name, "");  // a failed call still hands back a terminated string
    c_tbtclo(tp);
}

TEST_F(Writer, FailedCreateLeavesNoFileAndPutsFail) {
    write_table(path("comp"));  // comp.tab exists; clobber is off
    auto before = bytes("comp.tab");
    IRAFPointer tp = c_tbtopn(path("comp").c_str(), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    c_tbcdef1(tp, &cp, "A", "", "", -10, 1);
    c_tbtcre(tp);
    EXPECT_NE(c_iraferr(), 0);
    // The handles are still passed after the failed create; the put must report an error of its
    // own.
    c_tbeptt(tp, cp, 1, "abc");
    EXPECT_EQ(c_iraferr(), TERR_NOT_OPEN);
    c_tbhadt(tp, "OBJECT", "x");
    EXPECT_NE(c_iraferr(), 0);
    c_tbtclo(tp);
    // Compared after the close, so a write made while closing would be caught too.
    EXPECT_EQ(bytes("comp.tab"), before);
}

}  // namespace
