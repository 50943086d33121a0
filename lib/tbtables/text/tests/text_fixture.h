// A scratch directory for text-table tests, with short forms of the calls
// that look at a table's columns and cells.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

// Writes table text into the scratch directory, opens it through the tbtables calls and reads
// columns and cells back as strings, ints and doubles. A test gets a table pointer from open or
// open_text, looks up column pointers itself and passes them to the static getters, which keep no
// state. Closing the table is left to the test.
class TextTable : public TbScratchDir {
protected:
    void write(const std::string& name, const std::string& text) {
        write_bytes(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string text(const std::string& name) const {
        auto b = bytes(name);
        return std::string(b.begin(), b.end());
    }
    IRAFPointer open(const std::string& name, int mode = TMODE_READ) {
        return tbtopn(X(path(name).c_str()), mode, 0);
    }
    // Opens a table of the given text; the open's error, if any, in *err.
    IRAFPointer open_text(const std::string& text, Caught* err = nullptr, int mode = TMODE_READ) {
        // The name is fixed, so a second call in the same test replaces the first text.
        write("t.txt", text);
        // Starts at 0 so that an open that fails before assigning it still gives the caller a
        // defined value.
        IRAFPointer tp = 0;
        Caught e = catch_tb([&] { tp = open("t.txt", mode); });
        if (err != nullptr) {
            *err = e;
        } else {
            EXPECT_EQ(e.code, 0) << e.msg;
        }
        return tp;
    }
    static std::string cname(IRAFPointer cp) { return cpar(cp, CPAR_NAME); }
    static std::string cunits(IRAFPointer cp) { return cpar(cp, CPAR_UNITS); }
    static std::string cformat(IRAFPointer cp) { return cpar(cp, CPAR_FORMAT); }
    static std::string cpar(IRAFPointer cp, int param) {
        XCHAR buf[80];
        tbcigt(cp, param, buf, 79);
        return s8(buf);
    }
    static int ctype(IRAFPointer cp) { return tbcigi(cp, CPAR_DATATYPE); }
    static double getd(IRAFPointer tp, IRAFPointer cp, int row) {
        double v;
        tbegtd(tp, cp, row, v);
        return v;
    }
    static int geti(IRAFPointer tp, IRAFPointer cp, int row) {
        int v;
        tbegti(tp, cp, row, v);
        return v;
    }
    static std::string gett(IRAFPointer tp, IRAFPointer cp, int row, int maxch = 1100) {
        // One element more than maxch, for the terminator: the default of 1100 allocates 1101.
        std::vector<XCHAR> buf(static_cast<size_t>(maxch) + 1);
        tbegtt(tp, cp, row, buf.data(), maxch);
        return s8(buf.data());
    }
};
