// The component-table tool reads the column names of throughput tables
// through the entry points: open read-only, column n = 1.. until 0, the
// name of each (63 characters), close. Here on text tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tests/tbfixture.h"

namespace {

// Writes small text tables and reads their column names back through the C entry points. Those
// calls report failure through c_iraferr, so column_names checks it after opening the table,
// reading each name and closing. The tests cover names made up for plain tables, names taken from
// "#c" lines, and files that are empty or can't be read.
class TextEntry : public TbScratchDir {
protected:
    void write(const std::string& name, const std::string& text) {
        write_bytes(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // The tool's sequence; every call must leave no error behind.
    std::vector<std::string> column_names(const std::string& name) {
        std::vector<std::string> names;
        IRAFPointer tp = c_tbtopn(path(name).c_str(), TMODE_READ, 0);
        EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
        // Without a table there is nothing to ask for or close.
        if (c_iraferr() != 0) return names;
        // The number of columns is not asked for; a handle of 0 marks the end.
        for (int n = 1;; n++) {
            IRAFPointer cp = c_tbcnum(tp, n);
            if (cp == 0) break;
            // Room for 63 characters and the terminator.
            char buf[64];
            c_tbcigt(cp, CPAR_NAME, buf, 63);
            EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
            names.push_back(buf);
        }
        c_tbtclo(tp);
        EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
        return names;
    }
};

TEST_F(TextEntry, ColumnNamesWithoutDefinitions) {
    const std::string text = "# wavelength and two throughputs\n1000.0 0.5 0.25\n2000.0 0.6 INDEF\n";
    write("thru.dat", text);
    EXPECT_EQ(column_names("thru.dat"), (std::vector<std::string>{"c1", "c2", "c3"}));
    // Opening read-only and closing must leave the file byte for byte as it was.
    EXPECT_EQ(bytes("thru.dat"), std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_F(TextEntry, ColumnNamesFromDefinitions) {
    // Seven characters more than the name buffer holds, so it comes back cut to 63.
    const std::string longname(70, 'n');
    const std::string text = "#k TELESCOP = HST\n#c WAVELENGTH d %10.2f angstroms\n#c f555w_thru r\n"
                             "#c f555w_err r\n#c \"o'brien#2\" d\n#c " + longname + " d\n"
                             "1000.0 0.5 0.01 0.2 1\n2000.0 0.6 0.02 0.3 2\n";
    write("thru.dat", text);
    EXPECT_EQ(column_names("thru.dat"), (std::vector<std::string>{"WAVELENGTH", "f555w_thru", "f555w_err",
                                                                  "o'brien#2", std::string(63, 'n')}));
    EXPECT_EQ(bytes("thru.dat"), std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_F(TextEntry, EmptyAndDamagedTables) {
    write("empty.dat", "");
    // A file without lines opens as a plain table with no columns, not as an error.
    EXPECT_TRUE(column_names("empty.dat").empty());
    write("bad.dat", "1 'two\n");
    // Opened directly, because column_names would count the expected error as a failure.
    IRAFPointer tp = c_tbtopn(path("bad.dat").c_str(), TMODE_READ, 0);
    EXPECT_EQ(c_iraferr(), TERR_GENERAL);
    EXPECT_STREQ(c_iraferrmsg(), "tbzlin:  newline within string");
    c_tbtclo(tp);  // the handle of a failed open is 0: nothing to close
    EXPECT_EQ(c_iraferr(), 0);
}

}  // namespace
