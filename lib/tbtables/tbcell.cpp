// Cell access: get and put element 1 of one cell in the caller's type,
// converting through the kernel of tbconv.h. Binary tables are read and
// written here, one seek and one read or write of the element per call
// through the run-time's buffered files; text and FITS tables go to their
// formats.
#include <cstring>

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbselect.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int NUMTEXT_CHARS = 255; // text read from a string cell for a number

// Names of the element routines, by column kind, for their error messages.
const char* read_name(TbType k) {
    static const char* const names[] = {"tbegpb", "tbegps", "tbegpi", "tbegpr", "tbegpd"};
    return names[k];
}

int64_t cell_pos(const TbTable* t, const TbColumn* c, int rownum, int elem) {
    int64_t pos;
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        pos = t->data_start + int64_t{rownum - 1} * t->rowlen + c->row_offset;
        break;
    case TKIND_COLUMN_ORDERED:
        pos = t->data_start + int64_t{c->row_offset} * t->alloc_rows + int64_t{rownum - 1} * c->cell_length;
        break;
    case TKIND_TEXT:
        return 0;
    default:
        tb_error(TERR_BAD_TABLE_TYPE, "tbeoff:  bad table type; table or memory corrupted?");
    }
    if (elem > 1) {
        int size;
        switch (c->datatype) {
        case DTYPE_SHORT:
            size = 1;
            break;
        case DTYPE_DOUBLE:
            size = 4;
            break;
        case DTYPE_BOOL:
        case DTYPE_INT:
        case DTYPE_REAL:
            size = 2;
            break;
        default:
            size = tbe_text_units(c);
        }
        pos += int64_t{elem - 1} * size;
    }
    return pos;
}

// Unit of element 1 of a cell of a binary table: the row-ordered case,
// which every cell put and get of such a table takes, without the general
// computation's switches.
inline int64_t first_pos(const TbTable* t, const TbColumn* c, int rownum) {
    if (t->table_type == TKIND_ROW_ORDERED) return t->data_start + int64_t{rownum - 1} * t->rowlen + c->row_offset;
    return cell_pos(t, c, rownum, 1);
}

// One stored element of kind K, bits unchanged (file order to host order).
template <TbType K>
tb_ctype<K> read_value(const TbTable* t, int64_t pos) {
    return tbe_read_value<K>(t, pos, read_name(K));
}

template <TbType K>
void write_value(const TbTable* t, int64_t pos, tb_ctype<K> v) {
    static const char* const names[] = {"tbeppb", "tbepps", "tbeppi", "tbeppr", "tbeppd"};
    tbe_write_value<K>(t, pos, v, names[K]);
}

// A string element: at most maxch characters up to the first zero byte.
void read_text(const TbTable* t, const TbColumn* c, int64_t pos, XCHAR* out, int maxch) {
    tbe_read_text(t, c, pos, out, maxch, "tbegpt");
}

// Writes exactly the element's units: the text's low bytes, cut to the
// element, a zero byte after a shorter text and zeros to the end.
void write_text(const TbTable* t, const TbColumn* c, int64_t pos, const XCHAR* text) {
    tbe_write_text(t, c, pos, text, TBE_TEXT_UNITS, "tbeppt");
}

bool is_text_column(const TbColumn* c) { return tbe_is_text(c); }

[[noreturn]] void bad_type(const char* who) {
    tb_errorf(TERR_BAD_COLUMN_TYPE, "%s:  bad data type; table or memory corrupted?", who);
}

template <TbType T>
tb_ctype<T> scan_number(const XCHAR* text) {
    return tbe_scan<T>(text);
}

template <TbType K>
tb_ctype<K> scan_stored(const XCHAR* text) {
    return tbe_scan_stored<K>(text);
}

struct Cell {
    TbTable* t;   // the table
    TbColumn* c;  // the column
    int64_t pos;  // unit of element 1 of the cell; 0 for text and FITS tables
    int rownum;   // table row of the cell
};

// A FITS cell is element 1 of a run of one element.
template <TbType T>
void fits_get(const Cell& x, tb_ctype<T>& value) {
    int row = x.rownum;
    if constexpr (T == TB_DOUBLE)
        tbfagd(x.t, x.c, row, &value, 1, 1);
    else if constexpr (T == TB_REAL)
        tbfagr(x.t, x.c, row, &value, 1, 1);
    else if constexpr (T == TB_INT)
        tbfagi(x.t, x.c, row, &value, 1, 1);
    else if constexpr (T == TB_SHORT)
        tbfags(x.t, x.c, row, &value, 1, 1);
    else
        tbfagb(x.t, x.c, row, &value, 1, 1);
}

template <TbType T>
void fits_put(const Cell& x, tb_ctype<T> value) {
    int row = x.rownum;
    if constexpr (T == TB_DOUBLE)
        tbfapd(x.t, x.c, row, &value, 1, 1);
    else if constexpr (T == TB_REAL)
        tbfapr(x.t, x.c, row, &value, 1, 1);
    else if constexpr (T == TB_INT)
        tbfapi(x.t, x.c, row, &value, 1, 1);
    else if constexpr (T == TB_SHORT)
        tbfaps(x.t, x.c, row, &value, 1, 1);
    else
        tbfapb(x.t, x.c, row, &value, 1, 1);
}

// Steps 1-3 of a get: row mapped for reading, the cell found.
inline Cell get_cell(const char* who, IRAFPointer tp, IRAFPointer cp, int selrow) {
    TbTable* t = tbtptr(tp, who);
    TbColumn* c = tbcptr(t, cp, who);
    int rownum = tbs_read_row(t, selrow);
    if (t->table_type == TKIND_TEXT || t->table_type == TKIND_FITS) return {t, c, 0, rownum};
    return {t, c, first_pos(t, c, rownum), rownum};
}

// Steps 1-4 of a put: read-only test, row mapped and the table extended.
inline Cell put_cell(const char* who, IRAFPointer tp, IRAFPointer cp, int selrow) {
    TbTable* t = tbtptr(tp, who);
    TbColumn* c = tbcptr(t, cp, who);
    if (t->write_protected) tb_error(TERR_READONLY, "can't write to table; it's readonly");
    // A row the table already has, with no row selector, maps to itself and
    // extends nothing: most puts, which then skip the selection layer.
    int rownum = !t->has_row_selector && selrow >= 1 && selrow <= t->nrows ? selrow : tbs_extend_row(t, selrow);
    t->changed = 1;
    if (t->table_type == TKIND_TEXT || t->table_type == TKIND_FITS) return {t, c, 0, rownum};
    return {t, c, first_pos(t, c, rownum), rownum};
}

template <TbType T>
void cell_get(const char* who, IRAFPointer tp, IRAFPointer cp, int selrow, tb_ctype<T>& value) {
    Cell x = get_cell(who, tp, cp, selrow);
    if (x.t->table_type == TKIND_TEXT) return tbzget<T>(x.t, x.c, x.rownum, value);
    if (x.t->table_type == TKIND_FITS) return fits_get<T>(x, value);
    switch (x.c->datatype) {
    case DTYPE_BOOL:
        value = tb_conv<TB_GET, TB_BOOL, T>(read_value<TB_BOOL>(x.t, x.pos));
        return;
    case DTYPE_SHORT:
        value = tb_conv<TB_GET, TB_SHORT, T>(read_value<TB_SHORT>(x.t, x.pos));
        return;
    case DTYPE_INT:
        value = tb_conv<TB_GET, TB_INT, T>(read_value<TB_INT>(x.t, x.pos));
        return;
    case DTYPE_REAL:
        value = tb_conv<TB_GET, TB_REAL, T>(read_value<TB_REAL>(x.t, x.pos));
        return;
    case DTYPE_DOUBLE:
        value = tb_conv<TB_GET, TB_DOUBLE, T>(read_value<TB_DOUBLE>(x.t, x.pos));
        return;
    default:
        if (!is_text_column(x.c)) bad_type(who);
        XCHAR text[NUMTEXT_CHARS + 1];
        read_text(x.t, x.c, x.pos, text, NUMTEXT_CHARS);
        value = scan_number<T>(text);
    }
}

template <TbType T>
void cell_put(const char* who, IRAFPointer tp, IRAFPointer cp, int selrow, tb_ctype<T> value) {
    Cell x = put_cell(who, tp, cp, selrow);
    if (x.t->table_type == TKIND_TEXT) return tbzput<T>(x.t, x.c, x.rownum, value);
    if (x.t->table_type == TKIND_FITS) return fits_put<T>(x, value);
    switch (x.c->datatype) {
    case DTYPE_BOOL:
        write_value<TB_BOOL>(x.t, x.pos, tb_conv<TB_PUT, T, TB_BOOL>(value));
        return;
    case DTYPE_SHORT:
        write_value<TB_SHORT>(x.t, x.pos, tb_conv<TB_PUT, T, TB_SHORT>(value));
        return;
    case DTYPE_INT:
        write_value<TB_INT>(x.t, x.pos, tb_conv<TB_PUT, T, TB_INT>(value));
        return;
    case DTYPE_REAL:
        write_value<TB_REAL>(x.t, x.pos, tb_conv<TB_PUT, T, TB_REAL>(value));
        return;
    case DTYPE_DOUBLE:
        write_value<TB_DOUBLE>(x.t, x.pos, tb_conv<TB_PUT, T, TB_DOUBLE>(value));
        return;
    default: {
        if (!is_text_column(x.c)) bad_type(who);
        // Numbers go into string cells left-justified in fixed formats.
        XCHAR text[NUMTEXT_CHARS + 1];
        if constexpr (T == TB_DOUBLE)
            hrt_sprintf(text, NUMTEXT_CHARS, "%-25.17g", {hrt_pargd(value)});
        else if constexpr (T == TB_REAL)
            hrt_sprintf(text, NUMTEXT_CHARS, "%-15.7g", {hrt_pargr(value)});
        else if constexpr (T == TB_INT)
            hrt_sprintf(text, NUMTEXT_CHARS, "%-11d", {hrt_pargi(value)});
        else if constexpr (T == TB_SHORT)
            hrt_sprintf(text, NUMTEXT_CHARS, "%-11d", {hrt_pargs(value)});
        else
            hrt_sprintf(text, NUMTEXT_CHARS, "%-3b", {hrt_pargb(value)});
        write_text(x.t, x.c, x.pos, text);
    }
    }
}

}  // namespace

int tbeszt(IRAFPointer cp) { return tbe_text_units(tbcptr(cp, "tbeszt")); }

int tbeoff(IRAFPointer tp, IRAFPointer cp, int rownum, int elem) {
    TbTable* t = tbtptr(tp, "tbeoff");
    int64_t pos = cell_pos(t, tbcptr(t, cp, "tbeoff"), rownum, elem);
    if (pos > INT32_MAX || pos < 0) tb_error(TERR_GENERAL, "tbeoff:  cell position is beyond the largest file");
    return static_cast<int>(pos);
}

void tbegtd(IRAFPointer tp, IRAFPointer cp, int selrow, double& value) {
    cell_get<TB_DOUBLE>("tbegtd", tp, cp, selrow, value);
}
void tbegtr(IRAFPointer tp, IRAFPointer cp, int selrow, float& value) {
    cell_get<TB_REAL>("tbegtr", tp, cp, selrow, value);
}
void tbegti(IRAFPointer tp, IRAFPointer cp, int selrow, int& value) {
    cell_get<TB_INT>("tbegti", tp, cp, selrow, value);
}
void tbegts(IRAFPointer tp, IRAFPointer cp, int selrow, short& value) {
    cell_get<TB_SHORT>("tbegts", tp, cp, selrow, value);
}
void tbegtb(IRAFPointer tp, IRAFPointer cp, int selrow, int& value) {
    cell_get<TB_BOOL>("tbegtb", tp, cp, selrow, value);
}

void tbegtt(IRAFPointer tp, IRAFPointer cp, int selrow, XCHAR* buffer, int maxch) {
    Cell x = get_cell("tbegtt", tp, cp, selrow);
    if (maxch < 0) maxch = 0;
    if (x.t->table_type == TKIND_TEXT) return tbzgtt(x.t, x.c, x.rownum, buffer, maxch);
    if (x.t->table_type == TKIND_FITS) {
        tbfagt(x.t, x.c, x.rownum, buffer, maxch, 1, 1);
        return;
    }
    const XCHAR* fmt = x.c->print_format;
    switch (x.c->datatype) {
    case DTYPE_BOOL:
        hrt_sprintf(buffer, maxch, fmt, {hrt_pargb(read_value<TB_BOOL>(x.t, x.pos))});
        return;
    case DTYPE_SHORT:
        hrt_sprintf(buffer, maxch, fmt, {hrt_pargs(read_value<TB_SHORT>(x.t, x.pos))});
        return;
    case DTYPE_INT:
        hrt_sprintf(buffer, maxch, fmt, {hrt_pargi(read_value<TB_INT>(x.t, x.pos))});
        return;
    case DTYPE_REAL:
        hrt_sprintf(buffer, maxch, fmt, {hrt_pargr(read_value<TB_REAL>(x.t, x.pos))});
        return;
    case DTYPE_DOUBLE: {
        double d = read_value<TB_DOUBLE>(x.t, x.pos);
        if (d == FILE_NULL_DOUBLE)
            tbstrfrom8(buffer, "INDEF", maxch);
        else
            hrt_sprintf(buffer, maxch, fmt, {hrt_pargd(d)});
        return;
    }
    default:
        if (!is_text_column(x.c)) bad_type("tbegtt");
        read_text(x.t, x.c, x.pos, buffer, maxch);
    }
}

void tbeptd(IRAFPointer tp, IRAFPointer cp, int selrow, double value) {
    cell_put<TB_DOUBLE>("tbeptd", tp, cp, selrow, value);
}
void tbeptr(IRAFPointer tp, IRAFPointer cp, int selrow, float value) {
    cell_put<TB_REAL>("tbeptr", tp, cp, selrow, value);
}
void tbepti(IRAFPointer tp, IRAFPointer cp, int selrow, int value) {
    cell_put<TB_INT>("tbepti", tp, cp, selrow, value);
}
void tbepts(IRAFPointer tp, IRAFPointer cp, int selrow, short value) {
    cell_put<TB_SHORT>("tbepts", tp, cp, selrow, value);
}
void tbeptb(IRAFPointer tp, IRAFPointer cp, int selrow, int value) {
    cell_put<TB_BOOL>("tbeptb", tp, cp, selrow, value);
}

void tbeptt(IRAFPointer tp, IRAFPointer cp, int selrow, const XCHAR* buffer) {
    Cell x = put_cell("tbeptt", tp, cp, selrow);
    if (x.t->table_type == TKIND_TEXT) return tbzptt(x.t, x.c, x.rownum, buffer);
    if (x.t->table_type == TKIND_FITS) {
        tbfapt(x.t, x.c, x.rownum, buffer, tbstrlen(buffer), 1, 1);
        return;
    }
    switch (x.c->datatype) {
    case DTYPE_BOOL:
        write_value<TB_BOOL>(x.t, x.pos, scan_stored<TB_BOOL>(buffer));
        return;
    case DTYPE_SHORT:
        write_value<TB_SHORT>(x.t, x.pos, scan_stored<TB_SHORT>(buffer));
        return;
    case DTYPE_INT:
        write_value<TB_INT>(x.t, x.pos, scan_stored<TB_INT>(buffer));
        return;
    case DTYPE_REAL:
        write_value<TB_REAL>(x.t, x.pos, scan_stored<TB_REAL>(buffer));
        return;
    case DTYPE_DOUBLE:
        write_value<TB_DOUBLE>(x.t, x.pos, scan_stored<TB_DOUBLE>(buffer));
        return;
    default:
        if (!is_text_column(x.c)) bad_type("tbeptt");
        write_text(x.t, x.c, x.pos, buffer);
    }
}
