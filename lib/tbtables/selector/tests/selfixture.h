// A small row-ordered table for the selector tests, made in a scratch
// directory: ten rows of a double, a string, an int mask and an int.
#pragma once

#include <string>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

class SelTable : public TbScratchDir {
protected:
    // flux, name, mask and x by row.
    static constexpr double kFlux[10] = {1, 1.5, 3, 1.5, 5, INDEF_DOUBLE, 7, 8, 9, 10};
    static constexpr const char* kName[10] = {"abc  ", "ABC", "x  y", "b", "abc", "c", "d", "e", "f", "g"};
    static constexpr int kMask[10] = {6, 7, 14, 15, 2, 4, 1, 0, 8, 22};
    static constexpr int kX[10] = {2, 2, 2, 2, 2, 0, 0, 0, 0, 0};

    void SetUp() override {
        TbScratchDir::SetUp();
        IRAFPointer tp = tbtopn(X(path("t.tab").c_str()), TMODE_NEW, 0);
        IRAFPointer cf = 0, cn = 0, cm = 0, cx = 0, ca = 0;
        tbcdef1(tp, cf, X("flux"), X(""), X(""), DTYPE_DOUBLE, 1);
        tbcdef1(tp, cn, X("name"), X(""), X(""), -10, 1);
        tbcdef1(tp, cm, X("mask"), X(""), X(""), DTYPE_INT, 1);
        tbcdef1(tp, cx, X("x"), X(""), X(""), DTYPE_INT, 1);
        tbcdef1(tp, ca, X("sky"), X(""), X(""), DTYPE_REAL, 20);
        tbtcre(tp);
        for (int r = 1; r <= 10; r++) {
            tbeptd(tp, cf, r, kFlux[r - 1]);
            tbeptt(tp, cn, r, X(kName[r - 1]));
            tbepti(tp, cm, r, kMask[r - 1]);
            tbepti(tp, cx, r, kX[r - 1]);
        }
        tbtclo(tp);
    }

    IRAFPointer open(const std::string& suffix = "") {
        return tbtopn(X((path("t.tab") + suffix).c_str()), TMODE_READ, 0);
    }
};
