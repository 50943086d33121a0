// FITS tables: the HDU a table name selects, open, create, the table sizes
// kept in the extension header, the buffer size and close.
//
// A FITS file made by the library holds a primary header without data and
// the table as a binary-table extension. The primary header, in order:
//
//   SIMPLE   = T                     (CFITSIO's card)
//   BITPIX   = 16                    (CFITSIO's card)
//   NAXIS    = 0                     (CFITSIO's card)
//   EXTEND   = T                     (CFITSIO's card)
//   ORIGIN   = 'Kelvo-Marvok/DOVUVI' / Tables version 2002-02-22
//   FILENAME = root and extension of the table's file name / name of file
//   NEXTEND  = number of extensions / number of extensions in file
//
// The extension: XTENSION, BITPIX, NAXIS, NAXIS1 (row width in bytes),
// NAXIS2 (rows), PCOUNT, GCOUNT, TFIELDS, then per column TTYPEn, TFORMn,
// TUNITn, then EXTNAME and EXTVER when the name gave them, then per column
// TDISPn, TNULLn (stored 32- and 16-bit integers) and TSCALn and TZEROn
// (scaled columns copied from a template). The descriptor's size fields
// mirror NAXIS1 (rowlen, in 2-byte units), NAXIS2 (nrows) and TFIELDS
// (ncols).
//
// A file is never left half changed (fits/journal.h). CFITSIO reaches the
// files of a change only through handles on descriptors opened here: an
// update open and a new extension at the end change the file itself under
// a rollback journal, moving to a whole copy beside it when the change
// would move bytes after the table; a replaced extension is built in a new
// file from the bytes before it, the new table, and at close the bytes
// after it (fits/bytes.cpp); a new file is made beside its name and linked
// into place at close. A write error or a kill at any instant leaves the
// file as it was or as the change makes it; after any error CFITSIO met
// in the change, nothing of it lands and the close says so.
//
// A change holds the writer's lock of the file (tbf_lock) from its start to
// its end: a second change of the same file, in this process or another,
// is refused. Every open first rolls back what a killed change left.
//
// CFITSIO fills a file opened read-write out to the size its headers
// declare whenever it leaves an HDU or closes, so a file is checked on a
// read-only open first: an update open reopens it read-write only once the
// table passed every check, and an existing file gets a new table only when
// it ends where its last HDU says.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/fits/journal.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr char ORIGIN_VALUE[] = "Kelvo-Marvok/DOVUVI";
constexpr char ORIGIN_COMMENT[] = "Tables version 2002-02-22";

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int subtype_of(int hdutype) {
    switch (hdutype) {
    case TBF_IMAGE_HDU:
        return TSUB_FITS_IMAGE_HDU;
    case TBF_ASCII_TBL:
        return TSUB_FITS_ASCII;
    case TBF_BINARY_TBL:
        return TSUB_FITS_BINTABLE;
    default:
        return TSUB_NONE;
    }
}

bool is_table(const TbTable* tp) {
    return tp->table_subtype == TSUB_FITS_BINTABLE || tp->table_subtype == TSUB_FITS_ASCII;
}

// EXTNAME of the current HDU; false (and the stack cleared) when it has none.
bool read_extname(int unit, std::string& extname) {
    std::string value, comment;
    int status = 0;
    fsgkys(unit, "EXTNAME", value, comment, status);
    if (status != 0) {
        ftcmsg();
        return false;
    }
    extname = value;
    return true;
}

// EXTVER of the current HDU; false when it has none or none an int holds.
bool read_extver(int unit, int& extver) {
    long long v = 0;
    int status = 0;
    fsgkyj(unit, "EXTVER", v, status);
    if (status != 0) {
        ftcmsg();
        return false;
    }
    if (v < INT_MIN || v > INT_MAX) return false;
    extver = static_cast<int>(v);
    return true;
}

void move_to(int unit, int hdunum, int& hdutype) {
    int status = 0;
    fsmahd(unit, hdunum, hdutype, status);
    tbferr(status);
}

// Absolute number of the last HDU of the file.
int count_hdus(int unit) {
    int n = 0, status = 0;
    fsthdu(unit, n, status);
    tbferr(status);
    return n;
}

struct NewColumns {
    std::vector<std::string> names;  // TTYPEn values
    std::vector<std::string> forms;  // TFORMn values
    std::vector<std::string> units;  // TUNITn values
    std::vector<bool> scaled;        // TSCALn and TZEROn to write
};

bool numeric_type(int type) {
    return type == DTYPE_SHORT || type == DTYPE_INT || type == DTYPE_REAL || type == DTYPE_DOUBLE;
}

// The columns of the new table, described before any file is touched.
NewColumns describe_columns(TbTable* tp) {
    NewColumns nc;
    int ncols = tbpsta(tp->handle, TPAR_NCOLS);
    for (int i = 1; i <= ncols; i++) {
        const TbColumn* c = tb_column_of(tp, i);
        nc.names.push_back(tbf8(c->cname).substr(0, TBF_COLTEXT));
        nc.units.push_back(tbf8(c->units).substr(0, TBF_COLTEXT));
        nc.forms.push_back(tbf_tform(c->file_datatype, c->nelem, c->cell_length));
        // Scaling belongs to stored numbers only: a template's scaled integer
        // column, never a character column whose stored code differs.
        nc.scaled.push_back(c->file_datatype != c->datatype && numeric_type(c->file_datatype) &&
                            numeric_type(c->datatype));
    }
    return nc;
}

// Writes the table's extension header into the empty current HDU (append)
// or as a new HDU after the current one (insert).
void write_table_header(TbTable* tp, int unit, bool insert, const NewColumns& nc) {
    int status = 0;
    tp->table_subtype = TSUB_FITS_BINTABLE;
    std::string extname = tbf8(tp->hdu_name);
    // A header holds printable ASCII only; any other byte would be written
    // as something else, and the name would not find the table again.
    for (unsigned char ch : extname)
        if (ch < 0x20 || ch > 0x7e)
            tb_errorf(TERR_GENERAL, "can't name a FITS extension with byte %d: a FITS header holds printable ASCII only",
                      ch);
    // Blanks alone read back as no name: the table could not be found by
    // the name it was made under.
    if (!extname.empty() && extname.find_first_not_of(' ') == std::string::npos)
        tb_error(TERR_GENERAL, "can't name a FITS extension with blanks only");
    if (insert)
        fsibin(unit, 0, nc.names, nc.forms, nc.units, extname, 0, status);
    else
        fsphbn(unit, 0, nc.names, nc.forms, nc.units, extname, 0, status);
    tbferr(status);
    if (tp->extver > 0) fspkyj(unit, "EXTVER", tp->extver, "extension version number", status);
    tbferr(status);
    for (size_t i = 0; i < nc.forms.size(); i++)
        tbf_new_column_keywords(tp, tb_column_of(tp, static_cast<int>(i) + 1), nc.forms[i], nc.scaled[i]);
    fsrdef(unit, status);
    tbferr(status);
}

// A new file: primary header, then the table as extension 1.
void create_file(TbTable* tp, const NewColumns& nc, int* handle) {
    std::string name = tbf8(tp->table_name);
    if (tp->hdu > 1)
        tb_errorf(TERR_GENERAL, "extension number in new FITS file (%s) can't be greater than one", name.c_str());
    tp->hdu = 1;
    // Made beside its name, which it takes when whole.
    std::string file = tbf8(tp->expanded_name);
    int fd = -1;
    std::string temp = tbf_new_temp(file, fd, -1);
    *handle = tbfj_new(fd, temp, file, -1);
    int unit = 0, status = 0;
    fsinit_handle(unit, *handle, status);
    if (status != 0) {
        tbfj_abandon(*handle);
        tbferr(status);
    }
    tp->fd = unit;
    tp->fd_word2 = 0;
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            int s = 0;
            fsphpr(unit, true, 16, 0, nullptr, 0, 1, true, s);
            fspkys(unit, "ORIGIN", ORIGIN_VALUE, ORIGIN_COMMENT, s);
            fspkys(unit, "FILENAME", tbfrot(name), "name of file", s);
            fspkyj(unit, "NEXTEND", 1, "number of extensions in file", s);
            fscrhd(unit, s);
            tbferr(s);
            write_table_header(tp, unit, false, nc);
        },
        &err);
    if (failed) {
        int s = 0;
        fsclos(unit, s);
        ftcmsg();
        tp->fd = 0;
        tbfj_abandon(*handle);
        hrt_error(err);
    }
}

[[noreturn]] void wrong_extension(const TbTable* tp, int last) {
    tb_errorf(TERR_GENERAL, "extension %d was specified, but %s currently has %d extensions", tp->hdu,
              tbf8(tp->table_name).c_str(), last - 1);
}

// A new table at the end of an existing file.
void append_table(TbTable* tp, int unit, const NewColumns& nc) {
    int last = count_hdus(unit);
    if (tp->hdu <= 0)
        tp->hdu = last;
    else if (tp->hdu != last)
        wrong_extension(tp, last);
    int type, status = 0;
    move_to(unit, 1, type);
    fsukyl(unit, "EXTEND", true, "There may be standard extensions", status);
    tbferr(status);
    move_to(unit, last, type);
    fscrhd(unit, status);
    tbferr(status);
    write_table_header(tp, unit, false, nc);
    // NEXTEND counts the extensions once the new one is in place.
    long long naxis = 0;
    move_to(unit, 1, type);
    fsgkyj(unit, "NAXIS", naxis, status);
    tbferr(status);
    if (naxis == 0) fsukyj(unit, "NEXTEND", last, "number of extensions in file", status);
    tbferr(status);
    move_to(unit, last + 1, type);
    fsrdef(unit, status);
    tbferr(status);
}

// Byte offsets of the current HDU (see fsghad).
struct Extent {
    long long head = 0;  // first byte of the header
    long long data = 0;  // first byte of the data
    long long end = 0;   // end of the last block
};

Extent extent_of(int unit) {
    Extent e;
    int status = 0;
    fsghad(unit, e.head, e.data, e.end, status);
    tbferr(status);
    return e;
}

[[noreturn]] void damaged(const std::string& name) {
    tb_errorf(TERR_GENERAL, "FITS file `%s' is damaged: it is shorter than its headers say", name.c_str());
}

// Opens the table's file read-only as the table's unit.
int open_read_only(TbTable* tp) {
    tp->fd = 0;
    tp->fd_word2 = 0;
    tp->fd = tbf_open_reader(tbf8(tp->expanded_name));
    return tp->fd;
}

// Closes the table's unit, reporting nothing: used where an error is
// already on its way or nothing was written.
void let_go(TbTable* tp) {
    if (tp->fd == 0) return;
    int unit = tp->fd, s = 0;
    tp->fd = 0;
    fsclos(unit, s);
    ftcmsg();
}

// Number of HDUs of a file that must end where its last HDU says; the last
// HDU is current afterwards. A header or data cut short, or bytes after the
// last HDU, refuse the file: a table added to it would land inside what an
// HDU claims, or after bytes no reader can step over. The HDUs are where
// their headers' sizes put them, whatever their data hold.
int whole_file(int unit, const std::string& name) {
    int last = count_hdus(unit), type;
    move_to(unit, last, type);
    long long size = tbf_file_bytes(name);
    Extent e = extent_of(unit);
    if (e.end > size) damaged(name);
    if (e.end < size)
        tb_errorf(TERR_GENERAL, "FITS file `%s' is damaged: bytes follow its last extension that are no extension",
                  name.c_str());
    return last;
}

// What the close of a table that changes a file completes or, when the
// close fails, undoes (through the change's handle, fits/journal.h).
//   CHANGE       an update open or a new extension at the end, in the file
//                under a journal or on a copy
//   NEW_FILE     a new file made beside its name
//   REPLACEMENT  a new file beside the old one holding the bytes before the
//                replaced extension and the new table; at close the bytes
//                after it follow
enum PendingKind { NEW_FILE, CHANGE, REPLACEMENT };
struct Pending {
    PendingKind kind = NEW_FILE;
    std::string file;      // the table's file
    long long offset = 0;  // REPLACEMENT: where the bytes after the replaced
                           // extension start
    int hdus = 0;          // CHANGE: the HDUs the file holds when complete
    int lock = -1;         // the writer's lock of `file` until a handle owns it
    int handle = 0;        // the change's handle; 0 before there is one
};

std::map<const TbTable*, Pending>& pending() {
    static std::map<const TbTable*, Pending> by_table;
    return by_table;
}

// Drops what an unfinished change made and lets go of the file's lock; the
// file itself is as it was.
void abandon(Pending& p) {
    if (p.handle != 0) tbfj_abandon(p.handle);
    p.handle = 0;
    tbf_unlock(p.lock);
}

// Starts the change of the file in itself, under a journal, and opens it as
// the table's unit at absolute HDU hdunum. The handle takes p's lock.
void start_change(TbTable* tp, Pending& p, int hdunum) {
    int fd = p.lock;
    std::vector<TbfjHdu> layout = tbfj_layout(fd, p.file);
    p.handle = tbfj_journal(fd, p.file, layout);
    p.lock = -1;
    int unit = 0, status = 0, type;
    fsopen_handle(unit, p.handle, status);
    tbferr(status);
    tp->fd = unit;
    tp->fd_word2 = 0;
    move_to(unit, hdunum, type);
}

// The overwrite form of a name: the new table takes the place of the
// extension found in a new file made beside the old one; the old file is
// read only, and replaced when the table closes.
void replace_table(TbTable* tp, const NewColumns& nc) {
    std::string name = tbf8(tp->expanded_name);
    tbfj_recover(name, -1);
    Pending p{REPLACEMENT, name, 0, 0, tbf_lock(name, false), 0};
    int n = -2;
    Extent old{};
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            tbfj_recover(name, p.lock);
            int in = open_read_only(tp);
            whole_file(in, name);
            std::string extname;
            int extver, type;
            n = tbffnd(tp, extname, extver, type);
            if (n == -2)
                tb_errorf(TERR_GENERAL, "table not found in FITS file `%s'", tbf8(tp->table_name).c_str());
            if (n == 0)
                tb_errorf(TERR_GENERAL, "can't replace the primary header of FITS file `%s'",
                          tbf8(tp->table_name).c_str());
            if (tp->hdu <= 0)
                tp->hdu = n;
            else if (tp->hdu != n)
                wrong_extension(tp, n);
            old = extent_of(in);
        },
        &err);
    let_go(tp);
    if (failed) {
        abandon(p);
        hrt_error(err);
    }

    failed = hrt_iferr(
        [&] {
            int fd = -1, held = p.lock;
            std::string temp = tbf_new_temp(name, fd, held);
            p.handle = tbfj_new(fd, temp, name, p.lock);
            p.lock = -1;
            tbf_copy_bytes(held, name, 0, old.head, fd, name);
            int unit = 0, status = 0;
            fsopen_handle(unit, p.handle, status);
            tbferr(status);
            tp->fd = unit;
            int type;
            move_to(unit, n, type);
            fscrhd(unit, status);
            tbferr(status);
            write_table_header(tp, unit, false, nc);
        },
        &err);
    if (failed) {
        let_go(tp);
        abandon(p);
        hrt_error(err);
    }
    p.offset = old.end;
    pending()[tp] = p;
}

// Completes a replacement once the new file's table is closed: the bytes
// after the replaced extension follow the new table.
void finish_replacement(const Pending& r) {
    int fd = tbfj_fd(r.handle);
    if (::lseek(fd, 0, SEEK_END) < 0)
        tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", r.file.c_str(), std::strerror(errno));
    int held = tbfj_lock(r.handle);
    tbf_copy_bytes(held, r.file, r.offset, tbf_held_bytes(held, r.file) - r.offset, fd, r.file);
}

}  // namespace

std::string tbf8(const XCHAR* s) { return tbstrto8(s); }

void tbf16(const std::string& s, XCHAR* out, int maxch) { tbstrfrom8(out, s.c_str(), maxch); }

int tbf_open_reader(const std::string& file) {
    int handle = tbfj_reader(file), unit = 0, status = 0;
    fsopen_reader(unit, handle, status);
    if (status != 0) {
        tbfj_abandon(handle);  // when CFITSIO did not take it
        tbferr(status);
    }
    return unit;
}

int tbf_unit(const TbTable* tp, const char* who) {
    if (tp->fd == 0) tb_errorf(TERR_NOT_OPEN, "%s:  table is not open", who);
    return tp->fd;
}

void tbf_header_space(TbTable* tp) {
    int nexist = 0, nmore = 0, status = 0;
    fsghsp(tbf_unit(tp, "tbfrsi"), nexist, nmore, status);
    tbferr(status);
    tp->nparams = nexist;
    tp->maxpar = nexist + (nmore > 0 ? nmore : 0);
}

std::string tbfrot(const std::string& fname) {
    char root[TB_NAME_CHARS + 1], ext[TB_NAME_CHARS + 1];
    hrt_fnroot(fname.c_str(), root, TB_NAME_CHARS);
    hrt_fnextn(fname.c_str(), ext, TB_NAME_CHARS);
    std::string r = root;
    if (ext[0] != 0) r += std::string(".") + ext;
    return r;
}

int tbffnd(TbTable* tp, std::string& extname, int& extver, int& hdutype) {
    extname.clear();
    extver = -1;
    int unit = tbf_unit(tp, "tbffnd");
    std::string want = lower(tbf8(tp->hdu_name));
    // Trailing blanks of a FITS string are not part of its value: a name
    // made with them is found without them.
    want.erase(want.find_last_not_of(' ') + 1);
    if (tp->hdu < 0 && tp->extver < 0 && want.empty()) {
        move_to(unit, 2, hdutype);
        read_extname(unit, extname);
        read_extver(unit, extver);
        return 1;
    }
    if (tp->hdu == 0) {
        move_to(unit, 1, hdutype);
        return 0;
    }
    if (tp->hdu >= 1) {
        tbf_hdu_within_file(tp, tp->hdu);
        move_to(unit, tp->hdu + 1, hdutype);
        read_extname(unit, extname);
        read_extver(unit, extver);
        return tp->hdu;
    }
    for (int n = 1; n < INT_MAX; n++) {
        int status = 0;
        fsmahd(unit, n + 1, hdutype, status);
        if (status == TBF_END_OF_FILE) {
            ftcmsg();
            return -2;
        }
        tbferr(status);
        std::string name;
        if (!want.empty() && (!read_extname(unit, name) || lower(name) != want)) continue;
        int ver = -1;
        if (tp->extver >= 1 && (!read_extver(unit, ver) || ver != tp->extver)) continue;
        extname = name;
        extver = ver;
        return n;
    }
    return -2;
}

void tbfopn(TbTable* tp) {
    if (tp->iomode != TMODE_READ && tp->iomode != TMODE_UPDATE) {
        tp->fd = 0;
        tp->fd_word2 = 0;
        tb_error(TERR_GENERAL, "tbfopn:  invalid iomode");
    }
    // An update holds the file's lock before anything is read from it; any
    // open first rolls back what a killed change left.
    std::string file = tbf8(tp->expanded_name);
    if (::access(file.c_str(), F_OK) == 0) tbfj_recover(file, -1);
    if (tp->iomode == TMODE_UPDATE) {
        Pending p{CHANGE, file, 0, 0, tbf_lock(file, true), 0};
        hrt_errrec err{};
        if (hrt_iferr([&] { tbfj_recover(file, p.lock); }, &err)) {
            tbf_unlock(p.lock);
            hrt_error(err);
        }
        pending()[tp] = p;
    }
    int unit = open_read_only(tp);
    std::string extname;
    int extver, hdutype;
    int n = tbffnd(tp, extname, extver, hdutype);
    if (n == -2) tb_errorf(TERR_GENERAL, "table not found in FITS file `%s'", tbf8(tp->table_name).c_str());
    if (tp->hdu < 0) tp->hdu = n;
    if (tp->hdu_name[0] != 0) tbf16(extname, tp->hdu_name, TB_NAME_CHARS);
    if (extver > 0) tp->extver = extver;
    tp->table_subtype = subtype_of(hdutype);
    // An HDU written to must be whole, fill included: CFITSIO would pad it
    // out when the file closes.
    if (tp->iomode == TMODE_UPDATE) {
        std::string name = tbf8(tp->expanded_name);
        if (extent_of(unit).end > tbf_file_bytes(name)) damaged(name);
    }
}

void tbfupd(TbTable* tp) {
    if (tp->iomode != TMODE_UPDATE || tp->fd == 0) return;
    auto it = pending().find(tp);
    if (it == pending().end()) tb_error(TERR_GENERAL, "tbfupd:  table was not opened for update");
    Pending& p = it->second;
    int hdunum = fsghdn(tp->fd);
    // Every HDU where the one before it ends and the last one ending the
    // file: CFITSIO would shift or pad a file that is not, and lose what
    // lies beyond what the headers declare.
    p.hdus = whole_file(tp->fd, p.file);
    let_go(tp);
    start_change(tp, p, hdunum);
}

void tbfnew(TbTable* tp) {
    NewColumns nc = describe_columns(tp);
    if (!hrt_access(tp->table_name, 0, 0)) {
        Pending p{NEW_FILE, tbf8(tp->expanded_name), 0, 0, -1, 0};
        create_file(tp, nc, &p.handle);
        pending()[tp] = p;
    } else if (tp->replace_hdu == 1) {
        replace_table(tp, nc);
    } else {
        // Checked read-only first: a file that does not end where its last
        // HDU says is refused before CFITSIO could pad it.
        std::string name = tbf8(tp->expanded_name);
        tbfj_recover(name, -1);
        Pending p{CHANGE, name, 0, 0, tbf_lock(name, true), 0};
        hrt_errrec err{};
        bool failed = hrt_iferr(
            [&] {
                tbfj_recover(name, p.lock);
                int unit = open_read_only(tp);
                int last = whole_file(unit, name);
                if (tp->hdu > 0 && tp->hdu != last) wrong_extension(tp, last);
                p.hdus = last + 1;
                let_go(tp);
                start_change(tp, p, last);
                append_table(tp, tp->fd, nc);
            },
            &err);
        if (failed) {
            let_go(tp);
            abandon(p);
            hrt_error(err);
        }
        pending()[tp] = p;
    }
    // The descriptor describes the header as written.
    long long naxis1 = 0;
    int status = 0;
    fsgkyj(tp->fd, "NAXIS1", naxis1, status);
    tbferr(status);
    tp->rowlen = tp->used_rowlen = static_cast<int>((naxis1 + 1) / 2);
    tp->nrows = 0;
    tp->data_start = 0;
    tp->null_row_valid = 0;
    tbf_header_space(tp);
}

void tbfrsi(TbTable* tp) {
    int unit = tbf_unit(tp, "tbfrsi");
    long long naxis1 = 0, naxis2 = 0, tfields = 0;
    if (is_table(tp)) {
        int status = 0;
        fsgkyj(unit, "NAXIS1", naxis1, status);
        fsgkyj(unit, "NAXIS2", naxis2, status);
        fsgkyj(unit, "TFIELDS", tfields, status);
        tbferr(status);
        // Rows and columns are counted in ints, row widths in 2-byte units.
        if (naxis1 < 0 || naxis1 >= INT_MAX || naxis2 < 0 || naxis2 > INT_MAX || tfields < 0 || tfields > 999)
            tb_errorf(TERR_GENERAL, "tbfrsi:  table in `%s' is too large or its header is damaged",
                      tbf8(tp->table_name).c_str());
        // Rows the header declares and the file does not hold are refused,
        // never read as zeros nor padded.
        if (tp->iomode == TMODE_READ || tp->iomode == TMODE_UPDATE) {
            std::string name = tbf8(tp->expanded_name);
            if (extent_of(unit).data + naxis1 * naxis2 > tbf_file_bytes(name)) damaged(name);
        }
    }
    tp->nrows = static_cast<int>(naxis2);
    tp->ncols = static_cast<int>(tfields);
    tp->alloc_cols = tp->ncols;
    tp->used_rowlen = tp->rowlen = static_cast<int>((naxis1 + 1) / 2);
    tp->data_start = 0;
    tbf_header_space(tp);
}

void tbfwsi(TbTable* tp) {
    if (!is_table(tp)) return;
    int unit = tbf_unit(tp, "tbfwsi");
    int status = 0;
    fsmkyj(unit, "NAXIS2", tp->nrows, "", status);
    fsmkyj(unit, "TFIELDS", tp->ncols, "", status);
    tbferr(status);
}

int tbfbsz(TbTable* tp) {
    int unit = tbf_unit(tp, "tbfsiz");
    long long naxis1 = 0, rows = 0;
    int status = 0;
    fsgkyj(unit, "NAXIS1", naxis1, status);
    fsgrsz(unit, rows, status);
    tbferr(status);
    long long w = naxis1 / 2;
    long long size = w > 1 ? w * rows : rows;
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

void tbf_delete_hdu(TbTable* tp) {
    std::string name = tbf8(tp->expanded_name);
    int unit = tbf_unit(tp, "tbtdel");
    int lock = tbf_lock(name, false);
    int fd = -1;
    std::string temp;
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            int hdunum = fsghdn(unit), type;
            whole_file(unit, name);
            move_to(unit, hdunum, type);
            Extent e = extent_of(unit);
            temp = tbf_new_temp(name, fd, lock);
            tbf_copy_bytes(lock, name, 0, e.head, fd, temp);
            tbf_copy_bytes(lock, name, e.end, tbf_held_bytes(lock, name) - e.end, fd, temp);
            int f = fd;
            fd = -1;
            tbf_put_in_place(f, temp, name);
        },
        &err);
    tbf_unlock(lock);
    if (failed) {
        if (fd >= 0) ::close(fd);
        if (!temp.empty()) tbf_forget_temp(temp);
        hrt_error(err);
    }
}

void tbfflu(TbTable* tp) {
    int unit = tbf_unit(tp, "tbtflu");
    tbfwsi(tp);
    int status = 0;
    fsflus(unit, status);
    tbferr(status);
    if (int h = fshandle(unit)) tbfj_checkpoint(h);
}

bool tbf_new_file(const TbTable* tp) {
    auto it = pending().find(tp);
    return tp->fd != 0 && it != pending().end() && it->second.kind == NEW_FILE;
}

void tbfclo(TbTable* tp) {
    Pending p;
    auto it = pending().find(tp);
    bool made = it != pending().end();
    if (made) {
        p = std::move(it->second);
        pending().erase(it);
    }
    if (tp->fd == 0) {
        abandon(p);
        return;
    }
    // The unit is gone after fsclos whatever it reports, so the table lets
    // go of it first: a failed close is never closed again.
    int unit = tp->fd;
    tp->fd = 0;
    tp->fd_word2 = 0;
    int status = 0;
    fsclos(unit, status);
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            tbferr(status);
            if (made && p.kind == REPLACEMENT) finish_replacement(p);
            if (made && p.handle != 0) {
                int h = p.handle;
                p.handle = 0;
                tbfj_commit(h, p.kind == CHANGE ? p.hdus : 0);
            }
        },
        &err);
    abandon(p);
    if (failed) hrt_error(err);
}