// Whole tables by name: copy (converting between storage kinds where the
// names call for it, copying the file's bytes where nothing converts),
// rename as copy then delete, and delete (a whole file, or one extension
// of a FITS file).
//
// A copy to a file of its own (every kind but FITS) is written under a
// temporary name beside its final one and renamed over it once whole, so
// that a kill or a failure part way leaves no output (or the one it was to
// replace), never part of one. The temporary has the name form of the
// binary rewrites' temporaries, so that the next copy or rewrite in that
// directory removes one a killed process left. An output name that is a
// link has the file it names replaced (hrt_replace.h). A FITS output has its own
// handling of a file being replaced; an existing FITS file that was to
// receive a new extension is left as it is.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_replace.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

using XString = std::basic_string<XCHAR>;

constexpr int SELECT_CHARS = 1023;  // row or column selector text

bool is_alnum(XCHAR c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when the file name ends in ".tab".
bool has_tab_extension(const XCHAR* fname) {
    int n = tbstrlen(fname);
    int i = n;
    while (i > 0 && is_alnum(fname[i - 1])) i--;
    if (i == 0 || fname[i - 1] != '.') return false;
    return XString(fname + i) == XString{'t', 'a', 'b'};
}

// The file name without its directory (host or logical).
XString without_directory(const XCHAR* fname) {
    XString s(fname);
    size_t cut = s.find_last_of(XString{'/', '$'});
    return cut == XString::npos ? s : s.substr(cut + 1);
}

// True when the FITS table's own header names its extension.
bool has_extname(IRAFPointer tp) {
    int unit = tbf_unit(tbtptr(tp, "tbtcpy"), "tbtcpy");
    std::string value, comment;
    int status = 0;
    fsgkys(unit, "EXTNAME", value, comment, status);
    if (status != 0) ftcmsg();
    return status == 0;
}

bool same_file(const XCHAR* a, const XCHAR* b) {
    std::error_code ec;
    bool same = std::filesystem::equivalent(tbstrto8(a), tbstrto8(b), ec);
    return !ec && same;
}

void close_quietly(IRAFPointer& tp) {
    if (tp != 0) hrt_iferr([&] { tbtclo(tp); });
    tp = 0;
}

XString to_x(const std::string& s) {
    XString x(s.size() + 1, 0);
    tbstrfrom8(x.data(), s.c_str(), static_cast<int>(s.size()));
    x.resize(s.size());
    return x;
}

// The host path of the file a table named `outfile` of kind `kind` is
// written to: a binary table's name without an extension gets ".tab".
std::string output_path(const XCHAR* outfile, int kind) {
    XCHAR fname[TB_NAME_CHARS + 1];
    if (kind == TKIND_TEXT)
        tbstrcpy(fname, outfile, TB_NAME_CHARS);
    else
        tbtext(outfile, fname, TB_NAME_CHARS);
    char path[4 * TB_NAME_CHARS + 1];
    if (!hrt_expand_name(tbstrto8(fname).c_str(), path, 4 * TB_NAME_CHARS))
        tb_error(TERR_GENERAL, "table name is too long");
    return path;
}

// Refuses an existing output unless clobber is set (before anything is
// written), then makes the temporary beside the output's file: an empty
// placeholder that the new file's open takes over.
void stage_output(hrt_replace& st, const std::string& final) {
    if (hrt_access(final.c_str(), 0, 0) && !hrt_clobber())
        hrt_errorf(HRT_ERR_EXISTS, "file %s already exists and clobber is off", final.c_str());
    hrt_replace_begin(st, final, "tbl", "", HRT_REPLACE_FILE);
}

// Creates the output from the open input and fills it; otp is set as soon
// as the output is open so that the caller can clean up after an error.
void write_copy(IRAFPointer& itp, IRAFPointer& otp, const XString& outname, int outkind, bool whole_file,
                XString& made, hrt_replace* staged) {
    otp = tbtopn(outname.c_str(), TMODE_TEMPLATE, itp);
    TbTable* it = tbtptr(itp, "tbtcpy");
    TbTable* ot = tbtptr(otp, "tbtcpy");
    if (it->table_type == outkind) {
        tbtcre(otp);
        made = ot->table_name;
        if (whole_file && (outkind == TKIND_ROW_ORDERED || outkind == TKIND_COLUMN_ORDERED)) {
            // Nothing converts: the output is the input's bytes. The file
            // just created proved the name may be written; it is replaced.
            XString from = it->table_name;
            tbtclo(otp);
            tbtclo(itp);
            if (staged != nullptr) {
                hrt_replace_fill(*staged, tbstrto8(from.c_str()));
                return;
            }
            hrt_fdelete(made.c_str());
            hrt_fcopy(from.c_str(), made.c_str());
            return;
        }
    } else {
        // A FITS template leaves the type the output's name gave, which a
        // temporary name does not give.
        if (outkind == TKIND_ROW_ORDERED || (it->table_type == TKIND_FITS && outkind != TKIND_FITS))
            tbpset(otp, TPAR_TABLE_TYPE, outkind);
        tbtcre(otp);
        made = ot->table_name;
    }
    int ncols = tbpsta(itp, TPAR_NCOLS);
    int nrows = tbpsta(itp, TPAR_NROWS);
    std::vector<IRAFPointer> icp(static_cast<size_t>(ncols)), ocp(static_cast<size_t>(ncols));
    for (int k = 1; k <= ncols; k++) {
        icp[k - 1] = tbcnum(itp, k);
        ocp[k - 1] = tbcnum(otp, k);
    }
    tbhcal(itp, otp);
    // Rows of no columns are made by no cell copy.
    if ((ot->table_type == TKIND_FITS || ncols == 0) && nrows > 0) tbtwer(otp, nrows);
    for (int r = 1; r <= nrows; r++) tbrcsc(itp, otp, icp.data(), ocp.data(), r, r, ncols);
    tbtclo(otp);
    tbtclo(itp);
}

}  // namespace

void tbtcpy(const XCHAR* inname, const XCHAR* outname) {
    XCHAR infile[TB_NAME_CHARS + 1], inbrk[TB_NAME_CHARS + 1], outfile[TB_NAME_CHARS + 1],
        outbrk[TB_NAME_CHARS + 1];
    int inhdu = -1, outhdu = -1;
    tbparse(inname, infile, inbrk, TB_NAME_CHARS, inhdu);
    tbparse(outname, outfile, outbrk, TB_NAME_CHARS, outhdu);
    if (outfile[0] == 0) tb_error(TERR_GENERAL, "no output name specified");
    int exists = 0;
    int outkind = tbttyp(outfile, exists);
    bool out_existed = exists != 0;

    IRAFPointer itp = tbtopn(inname, TMODE_READ, 0);
    IRAFPointer otp = 0;
    XString made;  // file the copy created, once it exists
    hrt_replace staged;
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            TbTable* it = tbtptr(itp, "tbtcpy");
            int inkind = it->table_type;
            bool stdin_whole = hrt_stdstream(infile) != 0 && inbrk[0] == 0;
            if (inkind == TKIND_TEXT && !stdin_whole) {
                if (has_tab_extension(outfile)) {
                    outkind = TKIND_ROW_ORDERED;
                } else if (outkind != TKIND_FITS) {
                    if (inbrk[0] == 0) {
                        XString from = it->table_name;
                        tbtclo(itp);
                        stage_output(staged, output_path(outfile, TKIND_TEXT));
                        hrt_replace_fill(staged, tbstrto8(from.c_str()));
                        hrt_replace_commit(staged);
                        return;
                    }
                    outkind = TKIND_TEXT;
                }
            }
            XString whole = outname;
            if (outkind == TKIND_FITS && outbrk[0] == 0 && !(inkind == TKIND_FITS && has_extname(itp))) {
                // EXTNAME holds 68 characters; a longer file name names
                // the extension by its first 68.
                XString base = without_directory(infile);
                if (base.size() > 68) base.resize(68);
                whole = XString(outfile) + XCHAR('[') + base + XCHAR(']');
                if (whole.size() > TB_NAME_CHARS) tb_error(TERR_GENERAL, "table name is too long");
            }
            // Writing a file over itself would destroy the input before it is read.
            if (outkind != TKIND_FITS && out_existed && same_file(it->table_name, outfile))
                tb_errorf(TERR_GENERAL, "can't copy table `%s' onto itself", tbstrto8(outfile).c_str());
            if (outkind == TKIND_FITS || hrt_stdstream(outfile) != 0) {
                write_copy(itp, otp, whole, outkind, inbrk[0] == 0, made, nullptr);
                return;
            }
            stage_output(staged, output_path(outfile, outkind));
            write_copy(itp, otp, to_x(staged.temp) + outbrk, outkind, inbrk[0] == 0, made, &staged);
            hrt_replace_commit(staged);
        },
        &err);
    if (!failed) return;
    close_quietly(otp);
    close_quietly(itp);
    if (!staged.temp.empty()) {
        hrt_replace_abort(staged);
    } else if (!made.empty() && !(outkind == TKIND_FITS && out_existed)) {
        hrt_iferr([&] { hrt_fdelete(made.c_str()); });
    }
    hrt_error(err);
}

namespace {

// Renames the table's file when the copy would only copy its bytes (a whole
// binary table to a name of its kind, a whole text table to a name that
// calls for no conversion): one rename, so that at every instant the table
// is under the old name or the new one. False when a copy is needed.
bool rename_file(const XCHAR* oldname, const XCHAR* newname) {
    XCHAR ofile[TB_NAME_CHARS + 1], obrk[TB_NAME_CHARS + 1], nfile[TB_NAME_CHARS + 1], nbrk[TB_NAME_CHARS + 1];
    int hdu = -1;
    tbparse(oldname, ofile, obrk, TB_NAME_CHARS, hdu);
    tbparse(newname, nfile, nbrk, TB_NAME_CHARS, hdu);
    if (ofile[0] == 0 || nfile[0] == 0 || obrk[0] != 0 || nbrk[0] != 0) return false;
    if (hrt_stdstream(ofile) != 0 || hrt_stdstream(nfile) != 0) return false;
    int oexists = 0, nexists = 0;
    int kind = tbttyp(ofile, oexists);
    int nkind = tbttyp(nfile, nexists);
    if (!oexists) return false;
    if (kind == TKIND_TEXT) {
        if (has_tab_extension(nfile) || nkind == TKIND_FITS) return false;
    } else if (kind != TKIND_ROW_ORDERED && kind != TKIND_COLUMN_ORDERED) {
        return false;
    } else if (nkind != kind) {
        return false;
    }
    std::string from = output_path(ofile, kind), to = output_path(nfile, kind);
    std::error_code ec;
    if (std::filesystem::equivalent(from, to, ec)) return false;  // the copy refuses it with its own message
    hrt_frename(from.c_str(), to.c_str());
    return true;
}

}  // namespace

void tbtren(const XCHAR* oldname, const XCHAR* newname) {
    if (rename_file(oldname, newname)) return;
    tbtcpy(oldname, newname);
    // Both tables exist now: when the old one cannot go, the new one goes,
    // so that the rename is undone rather than half done.
    hrt_errrec err{};
    if (!hrt_iferr([&] { tbtdel(oldname); }, &err)) return;
    XCHAR nfile[TB_NAME_CHARS + 1], nbrk[TB_NAME_CHARS + 1];
    int hdu = -1;
    tbparse(newname, nfile, nbrk, TB_NAME_CHARS, hdu);
    int exists = 0;
    if (tbttyp(nfile, exists) != TKIND_FITS) hrt_iferr([&] { tbtdel(nfile); });
    hrt_error(err);
}

void tbtdel(const XCHAR* name) {
    XCHAR fname[TB_NAME_CHARS + 1], extname[TB_NAME_CHARS + 1], brackets[TB_NAME_CHARS + 1];
    XCHAR rowsel[SELECT_CHARS + 1], colsel[SELECT_CHARS + 1];
    int extver = -1, hdu = -1, overwrite = 0;
    tbnparse(name, fname, extname, brackets, TB_NAME_CHARS, extver, hdu, overwrite, rowsel, colsel, SELECT_CHARS);
    if (fname[0] == 0) tb_error(TERR_GENERAL, "name of table to delete is blank");
    int exists = 0;
    int kind = tbttyp(fname, exists);
    if (kind == TKIND_FITS && brackets[0] == 0)
        tb_errorf(TERR_GENERAL, "can't delete entire FITS file `%s'; specify extension", tbstrto8(name).c_str());
    // Only a FITS file has extensions: a name that selects one in a file of
    // another kind must not take the whole file with it.
    if (kind != TKIND_FITS && (extname[0] != 0 || hdu >= 0 || extver > 0))
        tb_errorf(TERR_GENERAL, "can't delete extension `%s'; the file holds no extensions", tbstrto8(name).c_str());
    // A FITS file is only read: the extension goes in a copy made beside it.
    IRAFPointer tp = tbtopn(name, kind == TKIND_FITS ? TMODE_READ : TMODE_UPDATE, 0);
    TbTable* t = tbtptr(tp, "tbtdel");
    if (t->table_type == TKIND_FITS) {
        hrt_errrec err{};
        bool failed = hrt_iferr(
            [&] {
                // The primary array and image extensions hold no table.
                if (t->table_subtype != TSUB_FITS_BINTABLE && t->table_subtype != TSUB_FITS_ASCII)
                    tb_errorf(TERR_GENERAL, "can't delete `%s'; it is not a table extension",
                              tbstrto8(name).c_str());
                tbf_delete_hdu(t);
            },
            &err);
        close_quietly(tp);
        if (failed) hrt_error(err);
        return;
    }
    XString file = t->table_name;
    tbtclo(tp);
    hrt_fdelete(file.c_str());
}
