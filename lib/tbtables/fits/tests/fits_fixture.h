// FITS test fixtures: a scratch directory, FITS files made with CFITSIO
// directly, the cards of an HDU, and fitsverify run on what the library
// wrote (no error and no warning allowed).
#pragma once

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

#ifndef FITSVERIFY
#define FITSVERIFY ""
#endif

// One column of a table made with CFITSIO.
struct FitsCol {
    std::string name;  // TTYPEn; empty writes none
    std::string form;  // TFORMn
};

// One extra keyword card, written as it is.
using FitsCards = std::vector<std::string>;

class FitsDir : public TbScratchDir {
protected:
    // A table of the scratch directory opened through the library.
    IRAFPointer open(const std::string& name, int mode = TMODE_READ) {
        return tbtopn(X(path(name).c_str()), mode, 0);
    }
    // Element 1 of a cell, as text and as a double.
    std::string text(IRAFPointer tp, int col, int row, int maxch = 80) {
        XCHAR buf[100];
        tbegtt(tp, tbcnum(tp, col), row, buf, maxch);
        return s8(buf);
    }
    double getd(IRAFPointer tp, int col, int row) {
        double d;
        tbegtd(tp, tbcnum(tp, col), row, d);
        return d;
    }

    // Bytes of absolute HDU hdunum (header start to end of its last block);
    // empty when CFITSIO cannot reach it or the file is shorter.
    std::vector<uint8_t> hdu_bytes(const std::string& name, int hdunum) const {
        fitsfile* f = nullptr;
        int status = 0, type;
        LONGLONG head = 0, data = 0, end = 0;
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffmahd(f, hdunum, &type, &status);
        ffghadll(f, &head, &data, &end, &status);
        int s = 0;
        ffclos(f, &s);
        ffcmsg();
        auto b = bytes(name);
        if (status != 0 || end > static_cast<LONGLONG>(b.size())) return {};
        return std::vector<uint8_t>(b.begin() + head, b.begin() + end);
    }
    // The names in the scratch directory, in no set order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename());
        return out;
    }

    // Runs fitsverify on a file; the report when it found anything.
    ::testing::AssertionResult verified(const std::string& name) const {
        std::string program = FITSVERIFY;
        if (program.empty()) return ::testing::AssertionFailure() << "fitsverify was not found at configure time";
        std::string cmd = program + " '" + path(name) + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) return ::testing::AssertionFailure() << "cannot run " << cmd;
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
        int rc = pclose(p);
        if (rc != 0) return ::testing::AssertionFailure() << "fitsverify " << name << ":\n" << out;
        return ::testing::AssertionSuccess();
    }

    // What astropy (a FITS reader of its own) makes of each file, one line
    // per file: each HDU's name, rows and column names, every byte of its
    // data read; "ERROR <kind>" when it refuses the file. Empty when the
    // system's python3 has no astropy.
    static std::vector<std::string> astropy_view(const std::vector<std::string>& files) {
        static const char script[] =
            "import sys, warnings\n"
            "warnings.simplefilter('ignore')\n"
            "from astropy.io import fits\n"
            "for p in sys.argv[1:]:\n"
            "    try:\n"
            "        with fits.open(p, memmap=False) as h:\n"
            "            sig = []\n"
            "            for x in h:\n"
            "                d = x.data\n"
            "                if d is not None: d.tobytes()\n"
            "                cols = ','.join(x.columns.names) if hasattr(x, 'columns') else ''\n"
            "                sig.append('%s:%s:%s' % (x.name, x.header.get('NAXIS2', 0), cols))\n"
            "            print(' '.join(sig))\n"
            "    except Exception as e:\n"
            "        print('ERROR', type(e).__name__)\n";
        std::string cmd = "/usr/bin/python3 -c \"import astropy\" 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return {};
        std::string script_path =
            std::filesystem::temp_directory_path() / ("tbfastropy" + std::to_string(getpid()) + ".py");
        {
            FILE* f = std::fopen(script_path.c_str(), "w");
            std::fputs(script, f);
            std::fclose(f);
        }
        cmd = "/usr/bin/python3 " + script_path;
        for (const auto& f : files) cmd += " '" + f + "'";
        FILE* p = popen(cmd.c_str(), "r");
        std::vector<std::string> out;
        char buf[4096];
        while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) {
            std::string line = buf;
            if (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line);
        }
        if (p != nullptr) pclose(p);
        std::filesystem::remove(script_path);
        return out;
    }

    // A file with an empty primary HDU and one binary table per entry of
    // tables (columns, extra cards, rows of zeros).
    struct FitsTable {
        std::vector<FitsCol> cols;  // the columns
        FitsCards cards;            // cards appended to the header
        long rows = 0;              // rows of zero bytes
        bool ascii = false;         // an ASCII table instead
    };
    void make_fits(const std::string& name, const std::vector<FitsTable>& tables, const FitsCards& primary = {}) {
        fitsfile* f = nullptr;
        int status = 0;
        std::remove(path(name).c_str());
        ffdkinit(&f, path(name).c_str(), &status);
        ffphpr(f, 1, 16, 0, nullptr, 0, 1, 1, &status);
        for (const auto& c : primary) ffprec(f, c.c_str(), &status);
        for (const auto& t : tables) {
            std::vector<std::string> n, fm;
            for (const auto& c : t.cols) {
                n.push_back(c.name);
                fm.push_back(c.form);
            }
            std::vector<char*> np, fp, up;
            std::string empty;
            for (size_t i = 0; i < n.size(); i++) {
                np.push_back(n[i].data());
                fp.push_back(fm[i].data());
                up.push_back(empty.data());
            }
            ffcrhd(f, &status);
            if (t.ascii)
                ffphtb(f, 0, t.rows, static_cast<int>(n.size()), np.data(), nullptr, fp.data(), up.data(), nullptr,
                       &status);
            else
                ffphbn(f, t.rows, static_cast<int>(n.size()), np.data(), fp.data(), up.data(), nullptr, 0, &status);
            for (const auto& c : t.cards) ffprec(f, c.c_str(), &status);
            ffrdef(f, &status);
        }
        ffclos(f, &status);
        char msg[81];
        std::string all;
        while (ffgmsg(msg)) all += std::string(msg) + " ";
        ASSERT_EQ(status, 0) << all;
    }

    // The cards of absolute HDU hdunum, trailing blanks dropped.
    std::vector<std::string> cards(const std::string& name, int hdunum) const {
        std::vector<std::string> out;
        fitsfile* f = nullptr;
        int status = 0, type, n = 0, more;
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffmahd(f, hdunum, &type, &status);
        ffghsp(f, &n, &more, &status);
        for (int i = 1; i <= n && status == 0; i++) {
            char c[FLEN_CARD];
            ffgrec(f, i, c, &status);
            std::string s = c;
            while (!s.empty() && s.back() == ' ') s.pop_back();
            out.push_back(s);
        }
        int s2 = 0;
        ffclos(f, &s2);
        ffcmsg();
        return out;
    }

    // The card of one keyword of absolute HDU hdunum; empty when none.
    std::string card(const std::string& name, int hdunum, const std::string& key) const {
        for (const auto& c : cards(name, hdunum))
            if (c.compare(0, key.size(), key) == 0 && (c.size() == key.size() || c[key.size()] == ' ' ||
                                                        (key.size() == 8 && c[key.size()] == '=')))
                return c;
        return std::string();
    }

    int hdu_count(const std::string& name) const {
        fitsfile* f = nullptr;
        int status = 0, n = 0;
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffthdu(f, &n, &status);
        int s2 = 0;
        ffclos(f, &s2);
        ffcmsg();
        return status == 0 ? n : -1;
    }
};

// A card of 80 characters at most, padded as FITS writes it.
inline std::string fits_card(const std::string& s) { return s.size() >= 80 ? s.substr(0, 80) : s; }
