// Table life: type detection, open, create, close, and the small services
// around them (default extension, name, access test, flush, file option).
#include <cstring>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/selector/tcs.h"
#include "lib/tbtables/tbselect.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int SNIFF_UNITS = 1440;  // 2880 bytes: one FITS block
constexpr int SELECTOR_CHARS = 1023;

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Opens a file read-only for a look at its first bytes; 0 when it cannot.
int try_open(const std::string& name) {
    int fd = 0;
    if (hrt_iferr([&] { fd = hrt_open(name.c_str(), HRT_READ_ONLY, HRT_BINARY_FILE); })) return 0;
    return fd;
}

// A file left open by the type detection for the open that follows, so
// that a binary table read is opened once; closed unless the open takes it.
struct Sniffed {
    int fd = 0;        // the handle, 0 when none
    std::string file;  // the host name it was opened by
    Sniffed() = default;
    Sniffed(const Sniffed&) = delete;
    Sniffed& operator=(const Sniffed&) = delete;
    ~Sniffed() { release(); }
    void release() {
        if (fd != 0) hrt_iferr([&] { hrt_close(fd); });
        fd = 0;
    }
};

// The kind of a file from its first bytes; the file is closed unless `keep`
// takes it (a binary table only).
int sniff(int fd, const std::string& file, Sniffed* keep) {
    uint8_t buf[2 * SNIFF_UNITS] = {};
    long got = 0;
    if (hrt_iferr([&] { got = hrt_read(fd, buf, SNIFF_UNITS); })) got = 0;
    int kind = TKIND_TEXT;
    bool fits = false;
    if (got > 0 && got == SNIFF_UNITS) {
        static const char simple_t[] = "SIMPLE  =                    T";
        static const char simple_f[] = "SIMPLE  =                    F";
        static const char bitpix[] = "BITPIX  =                ";
        static const char naxis[] = "NAXIS   =                ";
        const char* b = reinterpret_cast<const char*>(buf);
        fits = (std::memcmp(b, simple_t, 30) == 0 || std::memcmp(b, simple_f, 30) == 0) &&
               std::memcmp(b + 80, bitpix, 25) == 0 && std::memcmp(b + 160, naxis, 25) == 0;
        if (fits && std::memchr(b, '\n', 1440) != nullptr) fits = false;
    }
    if (fits) {
        kind = TKIND_FITS;
    } else if (got != HRT_EOF && got >= TB_SIZE_RECORD_UNITS) {
        TbSizeInfo si = tbl_decode_size(buf);
        if ((si.table_type == TKIND_ROW_ORDERED || si.table_type == TKIND_COLUMN_ORDERED) &&
            si.format_version >= 0)
            kind = si.table_type;
    }
    if (keep != nullptr && (kind == TKIND_ROW_ORDERED || kind == TKIND_COLUMN_ORDERED)) {
        keep->release();
        keep->fd = fd;
        keep->file = file;
    } else {
        hrt_iferr([&] { hrt_close(fd); });
    }
    return kind;
}

bool is_binary(const TbTable* t) {
    return t->table_type == TKIND_ROW_ORDERED || t->table_type == TKIND_COLUMN_ORDERED;
}

// Frees what a table owns and the table itself.
void free_table(TbTable* t) {
    if (t->selected_rows != nullptr) rstfre(t->selected_rows);
    if (!t->selected_cols.empty()) tcsclose(t->selected_cols.data(), t->selected_ncols);
    for (IRAFPointer cp : t->colptr)
        if (cp != 0) tb_free_column(cp);
    tb_free_table(t->handle);
}

// Close, keeping the first error met; the table is freed unless a text
// format refuses to close. A FITS file is let go of whatever its close
// reports (CFITSIO frees it on every path), so the table goes with it.
// Returns false with *err set on an error.
bool close_table(TbTable* t, hrt_errrec* err) {
    if (t->table_type == TKIND_TEXT && hrt_iferr([&] { tbzclo(t); }, err)) return false;
    bool failed = false;
    hrt_errrec first{};
    if (t->changed == 1 && t->fd != 0)
        failed = hrt_iferr(
            [&] {
                if (!is_binary(t)) return tbtwsi(t);
                tbl_commit(t);
                tbx_sync(t);
            },
            &first);
    if (t->table_type == TKIND_FITS) {
        hrt_errrec e{};
        if (hrt_iferr([&] { tbfclo(t); }, &e) && !failed) {
            failed = true;
            first = e;
        }
    } else if (t->fd != 0) {
        hrt_errrec e{};
        bool bad = hrt_iferr([&] { hrt_close(t->fd); }, &e);
        t->fd = 0;
        if (bad && !failed) {
            failed = true;
            first = e;
        }
    }
    free_table(t);
    if (failed) *err = first;
    return !failed;
}

}  // namespace

namespace {

// The kind of table `name` names. A file part (file_part: the name a
// table name's parse gave) is taken as it is, never parsed for a bracket
// again: `a\[1]' of `a\[1] [ ]' is a file of that name.
int detect(const XCHAR* name, int& exists, Sniffed* keep, bool file_part = false) {
    exists = 1;
    if (hrt_stdstream(name) != 0) return TKIND_TEXT;
    if (name[0] == 0) {
        exists = 0;
        return 0;
    }
    // Buffers as long as the name: a long name is never cut to another.
    int n = tbstrlen(name);
    std::vector<XCHAR> fname(static_cast<size_t>(n) + 1, 0);
    if (name[n - 1] == ']' && !file_part) {
        std::vector<XCHAR> brackets(static_cast<size_t>(n) + 1, 0);
        int hdu;
        tbparse(name, fname.data(), brackets.data(), n, hdu);
    } else {
        tbstrcpy(fname.data(), name, n);
    }
    std::string file = tbstrto8(fname.data());
    int fd = try_open(file);
    if (fd != 0) return sniff(fd, file, keep);
    fd = try_open(file + ".tab");
    if (fd != 0) return sniff(fd, file + ".tab", keep);
    exists = 0;
    if (ends_with(file, ".fits") || ends_with(file, ".fit")) return TKIND_FITS;
    if (file.size() >= 4 && file[file.size() - 4] == '.' && file.back() == 'f') return TKIND_FITS;
    return TKIND_ROW_ORDERED;
}

}  // namespace

int tbttyp(const XCHAR* name, int& exists) { return detect(name, exists, nullptr); }

namespace {

// The default extension for a file whose kind is known: a binary table
// named without an extension is the ".tab" file.
// A file part (file_part) is taken as it is, as by detect.
void name_with_ext(const XCHAR* inname, XCHAR* outname, int maxch, int kind, bool file_part = false) {
    int inlen = tbstrlen(inname);
    if (inlen > maxch) tb_error(TERR_GENERAL, "table name is too long");
    std::vector<XCHAR> in(inname, inname + inlen + 1);  // outname may be inname
    std::vector<XCHAR> fname(static_cast<size_t>(inlen) + 1, 0), brackets(static_cast<size_t>(inlen) + 1, 0);
    int hdu;
    if (file_part) {
        tbstrcpy(fname.data(), in.data(), inlen);
    } else if (tbparse(in.data(), fname.data(), brackets.data(), inlen, hdu) == 0) {
        tb_error(TERR_GENERAL, "no table name given");
    }
    if (kind < 0) {
        int exists;
        kind = detect(fname.data(), exists, nullptr, true);
    }
    bool has_ext = false;
    if (kind != TKIND_TEXT && kind != TKIND_FITS) {
        int flen = tbstrlen(fname.data()), dot = flen - 1;
        while (dot >= 0 && fname[dot] != '.') dot--;
        has_ext = dot >= 0;
        for (int i = dot + 1; has_ext && i < flen; i++) {
            XCHAR c = fname[i];
            has_ext = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }
    }
    if (kind == TKIND_TEXT || kind == TKIND_FITS || has_ext) {
        tbstrcpy(outname, in.data(), maxch);
        return;
    }
    if (inlen + 4 > maxch) tb_error(TERR_GENERAL, "table name is too long");
    int n = tbstrcpy(outname, fname.data(), maxch);
    n += tbstrfrom8(outname + n, ".tab", maxch - n);
    tbstrcpy(outname + n, brackets.data(), maxch - n);
}

}  // namespace

void tbtext(const XCHAR* inname, XCHAR* outname, int maxch) { name_with_ext(inname, outname, maxch, -1); }

namespace {

void open_table(TbTable* t, Sniffed& kept) {
    if (t->table_type == TKIND_TEXT) {
        tbzopn(t);
        return;
    }
    if (t->table_type == TKIND_FITS) {
        tbfopn(t);
    } else {
        // The open found the kind from this very name a moment ago; the
        // file is not looked at a second time for it.
        name_with_ext(t->table_name, t->table_name, TB_NAME_CHARS, t->table_type, true);
        if (kept.fd != 0 && t->iomode == TMODE_READ && tbstrto8(t->table_name) == kept.file) {
            t->fd = kept.fd;
            kept.fd = 0;
        } else {
            kept.release();
            t->fd = hrt_open(t->table_name, t->iomode, HRT_BINARY_FILE);
            if (t->iomode != TMODE_READ) hrt_lock_writer(t->fd, "table");
        }
    }
    t->file_open = 1;
    tbtrsi(t);
    t->colptr.assign(t->alloc_cols, 0);
    for (int j = 1; j <= t->ncols; j++) t->colptr[j - 1] = tb_new_column(t->handle);
    if (t->table_type == TKIND_FITS) {
        tbfrcd(t);
    } else {
        for (int j = 1; j <= t->ncols; j++) tbcrcd(t, tb_column_of(t, j), j);
    }
    if (t->table_type == TKIND_ROW_ORDERED && !t->write_protected) {
        t->null_row.assign(2 * static_cast<size_t>(t->rowlen), 0);
        for (int j = 1; j <= t->ncols; j++) tbbnll(t, tb_column_of(t, j));
    }
}

}  // namespace

void tbuopn(TbTable* t) {
    Sniffed none;
    open_table(t, none);
}

IRAFPointer tbtopn(const XCHAR* name, int iomode, IRAFPointer template_tp) {
    IRAFPointer tp = tb_new_table();
    TbTable* t = tb_table_or_null(tp);
    Sniffed kept;
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            std::vector<XCHAR> brackets(TB_NAME_CHARS + 1), rowsel(SELECTOR_CHARS + 1), colsel(SELECTOR_CHARS + 1);
            const char* msg = nullptr;
            if (tbnparse(name, t->table_name, t->hdu_name, brackets.data(), TB_NAME_CHARS, t->extver, t->hdu,
                         t->replace_hdu, rowsel.data(), colsel.data(), SELECTOR_CHARS) == 0)
                msg = "tbtopn:  Table name is null or blank.";
            hrt_expand_name(t->table_name, t->expanded_name, TB_NAME_CHARS);
            int exists = 0;
            t->table_type = detect(t->table_name, exists, &kept, true);
            tbnxck(t->table_type, name, t->hdu_name, t->extver, t->hdu, t->replace_hdu);
            t->iomode = iomode;
            t->write_protected = iomode == TMODE_READ ? 1 : 0;
            if (iomode != TMODE_READ && iomode != TMODE_UPDATE && (rowsel[0] != 0 || colsel[0] != 0))
                msg = "tbtopn:  Row and column selectors may only be used with existing tables.";
            if (msg != nullptr) tb_error(TERR_GENERAL, msg);

            t->nparams = 0;
            t->maxpar = 5;
            t->nrows = 0;
            t->alloc_rows = 100;
            t->ncols = 0;
            t->alloc_cols = 5;
            t->used_rowlen = 0;
            t->rowlen = 0;
            t->format_version = 3;
            t->table_subtype = TSUB_NONE;

            switch (iomode) {
            case TMODE_READ:
            case TMODE_UPDATE:
                if (!exists)
                    tb_errorf(TERR_GENERAL, "Table `%s' does not exist or cannot be opened.",
                              tbstrto8(t->expanded_name).c_str());
                open_table(t, kept);
                tbsopn(t, rowsel.data(), colsel.data());
                // A FITS file is opened for writing only once the table
                // passed every check: CFITSIO pads a file opened read-write
                // to its declared size when it closes.
                if (t->table_type == TKIND_FITS) tbfupd(t);
                break;
            case TMODE_TEMPLATE:
            case TMODE_NEW:
            case TMODE_TEMP: {
                TbTable* tt = nullptr;
                if (iomode == TMODE_TEMPLATE) {
                    tt = tbtptr(template_tp, "tbtopn");
                    t->alloc_cols = tt->alloc_cols;
                }
                t->colptr.assign(t->alloc_cols, 0);
                t->data_start = tbtbod(t->maxpar, t->alloc_cols);
                if (iomode == TMODE_TEMPLATE) {
                    t->iomode = TMODE_NEW;
                    tbctpe(tp, template_tp);
                }
                if (tbstreq8(t->table_name, "STDOUT") || tbstreq8(t->table_name, "STDERR"))
                    t->table_type = TKIND_TEXT;
                break;
            }
            default:
                tb_error(TERR_BAD_IOMODE, "tbtopn:  the specified I/O mode is not supported for a table");
            }
        },
        &err);
    if (failed) {
        // The partly built table is closed as close would; the open's own
        // error is the one the caller sees.
        hrt_errrec ignored{};
        if (!close_table(t, &ignored) && tb_table_or_null(tp) != nullptr) free_table(t);
        hrt_error(err);
    }
    return tp;
}

void tbtcre(IRAFPointer tp) {
    TbTable* t = tbtptr(tp, "tbtcre");
    if (t->file_open == 1) tb_error(TERR_GENERAL, "tbtcre:  table is already open");
    tbcnck(tp);
    if (t->table_type == TKIND_TEXT) {
        tbznew(t);
    } else if (t->table_type == TKIND_FITS) {
        tbfnew(t);
    } else {
        name_with_ext(t->table_name, t->table_name, TB_NAME_CHARS, -1, true);
        hrt_errrec err{};
        bool failed = hrt_iferr(
            [&] {
                if (t->table_type == TKIND_ROW_ORDERED)
                    tbxnew(t);
                else if (t->table_type == TKIND_COLUMN_ORDERED)
                    tbynew(t);
                else
                    tb_error(TERR_BAD_TABLE_TYPE, "tbtcre:  table type is messed up");
            },
            &err);
        if (failed) {
            // A file that could not be written whole is not left behind
            // looking like a table.
            if (t->fd != 0) {
                hrt_iferr([&] { hrt_close(t->fd); });
                hrt_iferr([&] { hrt_fdelete(t->table_name); });
                t->fd = 0;
            }
            t->null_row.clear();
            hrt_error(err);
        }
        t->comment_buf.clear();
        t->comment_bufsize = 0;
        t->table_subtype = TSUB_NONE;
    }
    t->file_open = 1;
    t->changed = 1;
}

void tbtclo(IRAFPointer& tp) {
    if (tp == 0) return;
    TbTable* t = tbtptr(tp, "tbtclo");
    hrt_errrec err{};
    bool freed_ok = close_table(t, &err);
    if (tb_table_or_null(tp) == nullptr) tp = 0;
    if (!freed_ok) hrt_error(err);
}

void tbtnam(IRAFPointer tp, XCHAR* outname, int maxch) {
    TbTable* t = tbtptr(tp, "tbtnam");
    int n = tbstrcpy(outname, t->table_name, maxch);
    if (t->table_type != TKIND_FITS) return;
    std::string ext;
    if (t->hdu_name[0] != 0) {
        ext = "[" + tbstrto8(t->hdu_name);
        if (t->extver > 0) ext += "," + std::to_string(t->extver);
        ext += "]";
    } else if (t->hdu >= 0) {
        ext = "[" + std::to_string(t->hdu) + "]";
    }
    tbstrfrom8(outname + n, ext.c_str(), maxch - n);
}

bool tbtacc(const XCHAR* name) {
    IRAFPointer tp = 0;
    if (hrt_iferr([&] { tp = tbtopn(name, TMODE_READ, 0); })) return false;
    int subtype = tbpsta(tp, TPAR_SUBTYPE);
    tbtclo(tp);
    return subtype != TSUB_FITS_IMAGE_HDU;
}

void tbtflu(IRAFPointer tp) {
    TbTable* t = tbtptr(tp, "tbtflu");
    if (t->table_type == TKIND_TEXT) return;
    // CFITSIO holds written rows in its buffers: a flush writes them, so a
    // full disk is reported here rather than only at close.
    if (t->table_type == TKIND_FITS) {
        if (t->fd != 0 && !t->write_protected) tbfflu(t);
        return;
    }
    if (t->fd == 0) tb_error(TERR_NOT_OPEN, "tbtflu:  table is not open");
    if (t->write_protected) tb_error(TERR_READONLY, "tbtflu:  table is readonly");
    tbl_commit(t);
    tbx_sync(t);
}

void tbtfst(IRAFPointer tp, int option, int value) {
    TbTable* t = tbtptr(tp, "tbtfst");
    if (t->fd == 0) tb_error(TERR_NOT_OPEN, "tbtfst:  table must be open to set FIO option");
    if (!is_binary(t)) return;
    if (!t->write_protected) tbl_commit(t);
    int fd = tbx_fd(t, "tbtfst");
    t->fd = 0;
    hrt_close(fd);
    t->fd = hrt_open(t->table_name, t->write_protected ? HRT_READ_ONLY : HRT_READ_WRITE, HRT_BINARY_FILE);
    if (!t->write_protected) hrt_lock_writer(t->fd, "table");
    // The run-time's files take no I/O advice; the buffer size is the one
    // option they have.
    if (option == HRT_F_BUFSIZE) hrt_fseti(t->fd, option, value);
}

void tbtwer(IRAFPointer tp, int row) {
    int rownum;
    tbswer(tp, row, rownum);
}
