// Entry points of column, row and array access: string arrays converted
// both ways, errors recorded rather than raised.
#include <gtest/gtest.h>

#include <string>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tests/tbfixture.h"

namespace {

// One table handle carries the whole test: rows are written, read back by column and by row, cut
// to one, then read past the end, so each step rests on the state left before it.
class EntryRows : public TbScratchDir {};

TEST_F(EntryRows, StringArraysRoundTripAndErrorsAreRecorded) {
    IRAFPointer tp = c_tbtopn(path("e.tab").c_str(), TMODE_NEW, 0);
    IRAFPointer ct = 0, ci = 0;
    c_tbcdef1(tp, &ct, "name", "", "", -12, 1);
    c_tbcdef1(tp, &ci, "n", "", "", DTYPE_INT, 1);
    c_tbtcre(tp);
    ASSERT_EQ(c_iraferr(), 0);
    char a[] = "alpha", b[] = "beta";
    char* in[] = {a, b};
    c_tbcptt(tp, ct, in, 12, 1, 2);
    int iv[] = {4, 5};
    c_tbcpti(tp, ci, iv, 1, 2);
    ASSERT_EQ(c_iraferr(), 0);
    // Twelve characters, the width passed to the gets, plus the terminating null.
    char o1[13], o2[13];
    char* out[] = {o1, o2};
    // Starting at -1 shows that the 0 checked below was written by the call.
    Bool nf[2] = {-1, -1};
    c_tbcgtt(tp, ct, out, nf, 12, 1, 2);
    EXPECT_EQ(std::string(o1), "alpha");
    EXPECT_EQ(std::string(o2), "beta");
    EXPECT_EQ(nf[0], 0);
    IRAFPointer cols[] = {ci, ct};
    c_tbrgtt(tp, cols, out, nf, 12, 2, 2);
    EXPECT_EQ(std::string(o2), "beta");
    // The old row 2 moves up, so row 1 now holds 5.
    c_tbrdel(tp, 1, 1);
    EXPECT_EQ(c_tbpsta(tp, TPAR_NROWS), 1);
    int got[2];
    c_tbcgti(tp, ci, got, nf, 1, 2);
    EXPECT_EQ(c_iraferr(), TERR_ROW_BEYOND_EOF);
    EXPECT_EQ(std::string(c_iraferrmsg()), "input row is beyond EOF");
    // This successful call leaves the error code at 0 again, although the failed get had set it.
    EXPECT_EQ(c_tbagti(tp, ci, 1, got, 1, 1), 1);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(c_iraferr(), 0);
    c_tbtclo(tp);
}

}  // namespace
