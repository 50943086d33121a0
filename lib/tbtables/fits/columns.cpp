// FITS tables: column descriptors from the column keywords of an extension
// header (TTYPEn, TFORMn, TUNITn, TDISPn, TSCALn, TZEROn), the keywords of
// new columns, changes of one column's keywords and array dimensions.
//
// Binary-table TFORMn is "rL" or, for strings, "rAw": an optional repeat
// count r (default 1), a type letter L, and for strings an optional element
// width w (default r). The letters and what the library makes of them:
//
//   letter  stored as            datatype        cell_length (2-byte units)  nelem
//   A       characters           -w              (r / w) x ((w + 1) / 2)      r / w
//   B I     8-, 16-bit integer   DTYPE_SHORT     r                            r
//   J       32-bit integer       DTYPE_INT       2r                           r
//   E       32-bit float         DTYPE_REAL      2r                           r
//   D       64-bit float         DTYPE_DOUBLE    4r                           r
//   L       logical              DTYPE_BOOL      2r                           r
//
// X (bits), C and M (complex), P (variable-length arrays) and other letters
// are refused: no type of the library holds their elements, and reading
// them as numbers would give packed bytes or half of each value. A repeat
// count or width of 0 (no element to hold) is refused too.
// ASCII-table TFORMn is Aw, Iw, Ew.d, Fw.d or Dw.d, one element per cell.
// A scaled column (TSCALn not 1 or TZEROn not 0) of 16-bit integers reads as
// reals and one of 32-bit integers as doubles.
//
// A column name is a TTYPEn string, which a card holds up to 68 characters
// (a quote taking two); a longer name is refused, not cut. A string array
// carries TDIMn = (width,count), so that every reader sees its elements.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int KEY_CHARS = TBF_COLTEXT;   // characters kept of a column keyword's value
constexpr long long MAX_REPEAT = INT_MAX / 8;  // keeps cell lengths and widths in ints

// The column keywords of one table, by column number - 1.
struct ColumnKeys {
    std::vector<std::string> name, form, unit, disp;  // TTYPEn, TFORMn, TUNITn, TDISPn
    std::vector<double> scal, zero;                   // TSCALn, TZEROn
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Digits at s[i..] as a number (capped above MAX_REPEAT); i moves past them.
long long read_count(const std::string& s, size_t& i, bool& found) {
    long long n = 0;
    found = false;
    while (i < s.size() && is_digit(s[i])) {
        if (n <= MAX_REPEAT) n = n * 10 + (s[i] - '0');
        i++;
        found = true;
    }
    return n;
}

// The value of a card as text: a quoted string without its quotes, its
// doubled quotes undone and trailing blanks dropped; anything else trimmed.
std::string card_text(const std::string& value) {
    size_t a = 0;
    while (a < value.size() && value[a] == ' ') a++;
    if (a < value.size() && value[a] == '\'') {
        std::string out;
        for (size_t i = a + 1; i < value.size(); i++) {
            if (value[i] == '\'') {
                if (i + 1 < value.size() && value[i + 1] == '\'') {
                    out += '\'';
                    i++;
                    continue;
                }
                break;
            }
            out += value[i];
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    size_t b = value.size();
    while (b > a && value[b - 1] == ' ') b--;
    return value.substr(a, b - a);
}

double scaling_value(const std::string& text, const char* what) {
    double d = 0;
    size_t ip = 0;
    if (hrt_ctod(text.c_str(), &ip, &d) == 0) tb_errorf(TERR_GENERAL, "can't interpret %s keyword", what);
    return d;
}

// tbfcd2: every card of the header whose keyword is a column keyword root
// followed by a column number.
void read_column_keys(TbTable* tp, int ncols, ColumnKeys& k) {
    static const char* const roots[] = {"TTYPE", "TFORM", "TUNIT", "TDISP", "TSCAL", "TZERO"};
    int unit = tbf_unit(tp, "tbfrcd");
    for (int n = 1; n <= tp->nparams; n++) {
        std::string card;
        int status = 0;
        fsgrec(unit, n, card, status);
        tbferr(status);
        if (card.size() < 6 || card[0] != 'T') continue;
        size_t i = 5;
        bool found;
        long long col = read_count(card, i, found);
        if (!found || (i < card.size() && card[i] != ' ' && card[i] != '=')) continue;
        int root = -1;
        for (int r = 0; r < 6; r++)
            if (card.compare(0, 5, roots[r]) == 0) root = r;
        if (root < 0) continue;
        // A keyword numbered outside the table names no column: the header
        // is damaged, and the number must never index the column arrays.
        if (col < 1 || col > ncols) {
            std::string key = card.substr(0, i);
            tb_errorf(TERR_GENERAL, "tbfrcd:  keyword %s names no column of a table of %d columns", key.c_str(),
                      ncols);
        }
        std::string value, comment;
        fspsvc(card, value, comment, status);
        tbferr(status);
        std::string text = card_text(value);
        size_t j = static_cast<size_t>(col - 1);
        switch (root) {
        case 0:
            k.name[j] = text.substr(0, KEY_CHARS);
            break;
        case 1:
            k.form[j] = text.substr(0, KEY_CHARS);
            break;
        case 2:
            k.unit[j] = text.substr(0, KEY_CHARS);
            break;
        case 3:
            k.disp[j] = text.substr(0, KEY_CHARS);
            break;
        case 4:
            k.scal[j] = scaling_value(text, "TSCAL");
            break;
        default:
            k.zero[j] = scaling_value(text, "TZERO");
        }
    }
}

[[noreturn]] void bad_tform(const std::string& tform) {
    tb_errorf(TERR_GENERAL, "unrecognized TFORM:  `%s'", tform.c_str());
}

// A display format (TDISPn or an ASCII TFORMn) as a print format: I10 gives
// %10d, F10.4 %10.4f, D25.16 %25.16e, A20 %-20s; a format that begins with %
// is taken as it is. Empty when the letter has no print code.
std::string display_to_print(const std::string& word) {
    if (word.empty() || word[0] == '%') return word.substr(0, TBF_PRINT_CHARS);
    static const char from[] = "fgiedhmlaz";
    static const char to[] = "fgdeehmbsx";
    std::string w;
    for (char c : word) w += lower(c);
    const char* at = std::strchr(from, w[0]);
    if (at == nullptr || w[0] == 0) return std::string();
    char code = to[at - from];
    std::string rest = w.substr(1), out = "%";
    size_t dot = rest.find('.');
    if (code == 'd' && dot != std::string::npos) {
        out += "0" + rest.substr(0, dot) + "d";
    } else {
        // A string reads left-justified; a logical keeps the right
        // justification of its default %6b, which Lw was written from.
        if (code == 's' && (rest.empty() || rest[0] != '-')) out += "-";
        out += rest;
        out += code;
    }
    return out.substr(0, TBF_PRINT_CHARS);
}

// The print format of a column: from its display format when that makes a
// valid one, else the default of its type.
void print_format_of(const std::string& disp, int datatype, int cell_length, XCHAR* print_format, int maxch) {
    std::string f = display_to_print(disp);
    if (!f.empty() && hrt_fmtcheck(f.c_str())) {
        tbf16(f, print_format, maxch);
        return;
    }
    tbbadf(nullptr, datatype, cell_length, print_format, maxch);
}

struct ColumnType {
    int file_datatype;  // type as stored
    int datatype;       // type callers see
    int nelem;          // elements per cell
    int cell_length;    // 2-byte units of a cell
};

// tbftyb: a binary-table TFORM.
ColumnType binary_type(const std::string& tform) {
    size_t i = 0;
    while (i < tform.size() && tform[i] == ' ') i++;
    bool found;
    long long r = read_count(tform, i, found);
    if (!found) r = 1;
    if (i >= tform.size()) bad_tform(tform);
    char letter = upper(tform[i++]);
    if (letter == 'M') tb_error(TERR_GENERAL, "can't handle complex double precision");
    if (letter == 'C') tb_error(TERR_GENERAL, "can't handle complex single precision");
    if (letter == 'X') tb_error(TERR_GENERAL, "can't handle bit columns");
    if (letter == 'P') tb_error(TERR_GENERAL, "can't handle variable length arrays");
    if (r < 1 || r > MAX_REPEAT) bad_tform(tform);
    int n = static_cast<int>(r);
    switch (letter) {
    case 'A': {
        long long w = read_count(tform, i, found);
        if (!found) w = r;
        if (w < 1) bad_tform(tform);
        if (w > r) w = r;
        int width = static_cast<int>(w), count = static_cast<int>(r / w);
        return {-width, -width, count, count * ((width + 1) / 2)};
    }
    case 'B':
    case 'I':
        return {DTYPE_SHORT, DTYPE_SHORT, n, n};
    case 'J':
        return {DTYPE_INT, DTYPE_INT, n, 2 * n};
    case 'E':
        return {DTYPE_REAL, DTYPE_REAL, n, 2 * n};
    case 'D':
        return {DTYPE_DOUBLE, DTYPE_DOUBLE, n, 4 * n};
    case 'L':
        return {DTYPE_BOOL, DTYPE_BOOL, n, 2 * n};
    default:
        bad_tform(tform);
    }
}

// tbftya: an ASCII-table TFORM.
ColumnType ascii_type(const std::string& tform) {
    size_t i = 0;
    while (i < tform.size() && tform[i] == ' ') i++;
    if (i >= tform.size()) bad_tform(tform);
    char letter = upper(tform[i++]);
    switch (letter) {
    case 'A': {
        bool found;
        long long w = read_count(tform, i, found);
        if (!found) return {-1, -1, 1, 0};
        if (w < 1 || w > MAX_REPEAT) bad_tform(tform);
        int width = static_cast<int>(w);
        return {-width, -width, 1, (width + 1) / 2};
    }
    case 'D':
        return {DTYPE_DOUBLE, DTYPE_DOUBLE, 1, 4};
    case 'E':
    case 'F':
        return {DTYPE_REAL, DTYPE_REAL, 1, 2};
    case 'I':
        return {DTYPE_INT, DTYPE_INT, 1, 2};
    default:
        bad_tform(tform);
    }
}

// The width at the start of a print format ("%-12.5f" gives 12); 0 when none.
int print_width(const XCHAR* f) {
    size_t ip = 0;
    if (f[ip] == '%') ip++;
    if (f[ip] == '-') ip++;
    int w = 0;
    if (f[ip] >= '0' && f[ip] <= '9' && hrt_ctoi(f, &ip, &w) > 0) return w;
    return 0;
}

// A string column written as rA alone (no width after the letter) whose
// TDIMn begins with a smaller width that divides r holds r / width strings,
// as CFITSIO reads it; described as one string of r, its column and element
// reads would disagree.
void string_array_of_tdim(TbTable* tp, int colnum, ColumnType& t) {
    const long long r = -static_cast<long long>(t.datatype);
    long long axes[2] = {0, 0};
    int naxis = 0, status = 0;
    fsgtdm(tbf_unit(tp, "tbfrcd"), colnum, 2, naxis, axes, status);
    if (status != 0) {
        ftcmsg();  // a damaged TDIMn leaves the TFORM's reading
        return;
    }
    if (naxis < 2 || axes[0] < 1 || axes[0] >= r || r % axes[0] != 0) return;
    const int width = static_cast<int>(axes[0]), count = static_cast<int>(r / axes[0]);
    t = {-width, -width, count, count * ((width + 1) / 2)};
}

// tbfcd3: one column descriptor from its keywords.
void build_column(TbTable* tp, TbColumn* c, int i, const ColumnKeys& k) {
    size_t j = static_cast<size_t>(i - 1);
    std::string name = k.name[j].empty() ? "c" + std::to_string(i) : k.name[j];
    if (k.form[j].empty()) tb_error(TERR_GENERAL, "TFORM not specified; this keyword is required");
    double tscal = k.scal[j], tzero = k.zero[j];
    bool scaled = tscal != 1.0 || tzero != 0.0;
    ColumnType t;
    if (tp->table_subtype == TSUB_FITS_ASCII) {
        t = ascii_type(k.form[j]);
        print_format_of(k.disp[j].empty() ? k.form[j] : k.disp[j], t.datatype, t.cell_length, c->print_format,
                        TB_COLTEXT_CHARS);
        if (scaled && t.datatype == DTYPE_INT) {
            int w = print_width(c->print_format);
            t.datatype = w > 0 && w <= 7 ? DTYPE_REAL : DTYPE_DOUBLE;
            t.cell_length = t.datatype == DTYPE_REAL ? 2 : 4;
            // The TFORM's integer format would round the scaled values (0.5
            // printed as 1) unless the scaling keeps whole numbers whole.
            bool whole = std::trunc(tscal) == tscal && std::trunc(tzero) == tzero;
            if (k.disp[j].empty() && !whole)
                tbbadf(nullptr, t.datatype, t.cell_length, c->print_format, TB_COLTEXT_CHARS);
        }
    } else if (tp->table_subtype == TSUB_FITS_BINTABLE) {
        t = binary_type(k.form[j]);
        if (t.datatype < 0 && t.nelem == 1) string_array_of_tdim(tp, i, t);
        if (scaled && t.datatype == DTYPE_SHORT) {
            t.datatype = DTYPE_REAL;
            t.cell_length = 2 * t.nelem;
        } else if (scaled && t.datatype == DTYPE_INT) {
            t.datatype = DTYPE_DOUBLE;
            t.cell_length = 4 * t.nelem;
        }
        print_format_of(k.disp[j], t.datatype, t.cell_length, c->print_format, TB_COLTEXT_CHARS);
    } else {
        tb_error(TERR_GENERAL, "tbfrcd:  invalid HDU type");
    }
    c->colnum = i;
    c->row_offset = 0;
    c->cell_length = t.cell_length;
    c->datatype = t.datatype;
    c->file_datatype = t.file_datatype;
    c->nelem = t.nelem;
    c->tscal = tscal;
    c->tzero = tzero;
    tbf16(name, c->cname, TB_COLTEXT_CHARS);
    tbf16(k.unit[j], c->units, TB_COLTEXT_CHARS);
}

// The display letter of a print format's code letter.
char display_letter(char code) {
    static const char from[] = "fgdeHhMmbsxo";
    static const char to[] = "FGIEFFFFLAZO";
    const char* at = code != 0 ? std::strchr(from, code) : nullptr;
    return at != nullptr ? to[at - from] : 0;
}

// tbftfo: TFORM of a new column of an ASCII table.
std::string ascii_tform(int datatype, int width, const XCHAR* print_format) {
    if (datatype == DTYPE_BOOL) tb_error(TERR_GENERAL, "Boolean column not supported in FITS ASCII table");
    if (datatype == DTYPE_SHORT || datatype == DTYPE_INT) return "I" + std::to_string(width);
    if (datatype < 0) return "A" + std::to_string(width);
    std::string disp = tbfptf(print_format, width);
    char letter = disp.empty() ? 0 : disp[0];
    if (datatype == DTYPE_REAL) {
        if (letter == 'G') letter = 'E';
        if (letter != 'E' && letter != 'F')
            tb_error(TERR_GENERAL, "Use simple Fortran format for new column in FITS ASCII table");
    } else {
        if (letter == 'E' || letter == 'G') letter = 'D';
        if (letter == 'F') tb_error(TERR_GENERAL, "Use E format for double precision in FITS ASCII table");
        if (letter != 'D') tb_error(TERR_GENERAL, "Use simple Fortran format for new column in FITS ASCII table");
    }
    return letter + disp.substr(1);
}

int format_width(const TbColumn* c) { return tbcigi(c->handle, CPAR_FORMAT_WIDTH); }

void check_name(const std::string& name, const char* who) {
    if (tbf_card_chars(name) > TBF_STRING_ROOM)
        tb_errorf(TERR_GENERAL, "%s:  column name `%s' is longer than the 68 characters a FITS card holds", who,
                  name.c_str());
}

// TDIMn of a string array: the width, then the number of strings.
void put_string_tdim(int unit, int colnum, int datatype, int nelem, int& status) {
    if (datatype >= 0 || nelem < 2) return;
    const long long axes[2] = {-static_cast<long long>(datatype), nelem};
    fsptdm(unit, colnum, 2, axes, status);
}

// Writes one keyword of a column: added with its comment when absent,
// otherwise its value replaced and its comment kept.
void put_column_key(TbTable* tp, const char* root, const TbColumn* c, const std::string& value, const char* comment,
                    const char* who) {
    int unit = tbf_unit(tp, who);
    std::string key = root + std::to_string(c->colnum), old, old_comment;
    int status = 0;
    fsgkys(unit, key, old, old_comment, status);
    if (status == TBF_KEY_NO_EXIST) {
        status = 0;
        ftcmsg();
        fsukys(unit, key, value, comment, status);
    } else if (status == 0) {
        fsmkys(unit, key, value, nullptr, status);
    }
    tbferr(status);
    tp->changed = 1;
}

void update_row_width(TbTable* tp, int unit) {
    long long naxis1 = 0;
    int status = 0;
    fsgkyj(unit, "NAXIS1", naxis1, status);
    tbferr(status);
    if (naxis1 < 0 || naxis1 >= INT_MAX) tb_error(TERR_GENERAL, "tbfdef:  row width is too large");
    tp->rowlen = tp->used_rowlen = static_cast<int>((naxis1 + 1) / 2);
}

}  // namespace

std::string tbf_tform(int type, int nelem, int cell_length) {
    char letter;
    switch (type) {
    case DTYPE_BOOL:
        letter = 'L';
        break;
    case DTYPE_SHORT:
        letter = 'I';
        break;
    case DTYPE_INT:
        letter = 'J';
        break;
    case DTYPE_REAL:
        letter = 'E';
        break;
    case DTYPE_DOUBLE:
        letter = 'D';
        break;
    case DTYPE_CHAR:
        // An old character column holds two characters per unit of its cell.
        return std::to_string(2 * cell_length) + "A";
    default:
        if (type < 0) {
            long long width = -static_cast<long long>(type);
            if (nelem < 2) return std::to_string(width) + "A";
            return std::to_string(width * nelem) + "A" + std::to_string(width);
        }
        letter = 'A';
    }
    return std::to_string(nelem) + letter;
}

long long tbf_tnull(const std::string& tform, bool& has_null) {
    size_t i = 0;
    while (i < tform.size() && (is_digit(tform[i]) || tform[i] == ' ')) i++;
    char letter = i < tform.size() ? upper(tform[i]) : 0;
    has_null = letter == 'J' || letter == 'I';
    if (letter == 'J') return INDEF_INT;
    if (letter == 'I') return INDEF_SHORT;
    return 0;
}

std::string tbfptf(const XCHAR* print_format, int width) {
    std::string f = tbf8(print_format);
    char code = f.empty() ? 0 : f.back();
    char letter = display_letter(code);
    if (letter == 0) tb_errorf(TERR_GENERAL, "bad print format `%s'", f.c_str());
    // The numeric part, without the '%' and the flags.
    size_t i = f.empty() || f[0] != '%' ? 0 : 1;
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#')) i++;
    bool zero = i < f.size() && f[i] == '0';
    bool found, has_d = false;
    long long w = read_count(f, i, found), d = 0;
    if (i < f.size() && f[i] == '.') {
        i++;
        d = read_count(f, i, has_d);
        has_d = true;
    }
    // A display format always carries its width, and a floating one its
    // decimals: the field width of the column stands in for a missing width
    // and the formatter's default of 6 decimals for missing ones.
    if (w <= 0) w = width > 0 ? width : 1;
    if (w > MAX_REPEAT) w = MAX_REPEAT;
    if (d > MAX_REPEAT) d = MAX_REPEAT;
    std::string out(1, letter);
    if (code == 'H' || code == 'h') return out + std::to_string(w + 4) + "." + std::to_string(d + 4);
    if (code == 'M' || code == 'm') return out + std::to_string(w + 2) + "." + std::to_string(d + 2);
    if ((code == 'f' || code == 'g' || code == 'e') && !has_d) {
        d = 6;
        has_d = true;
    }
    if (zero && (code == 'd' || code == 'o' || code == 'x')) return out + std::to_string(w) + "." + std::to_string(w);
    out += std::to_string(w);
    if (has_d && letter != 'A' && letter != 'L') out += "." + std::to_string(d);
    return out;
}

namespace {

// The display format of a column: its print format's, with a letter of the
// column's own type, as FITS requires (a text table's Boolean is a string
// column printed %b; a real may be printed %d). The width stays; a float
// given an integer or other letter shows no decimals.
std::string column_display(const XCHAR* print_format, int width, int datatype) {
    std::string disp = tbfptf(print_format, width);
    char letter = disp[0];
    std::string w = disp.substr(1, disp.find('.') == std::string::npos ? std::string::npos : disp.find('.') - 1);
    if (datatype < 0 || datatype == DTYPE_CHAR) return letter == 'A' ? disp : "A" + w;
    if (datatype == DTYPE_BOOL) return letter == 'L' ? disp : "L" + w;
    bool floating = datatype == DTYPE_REAL || datatype == DTYPE_DOUBLE;
    if (floating && std::strchr("IZOBLA", letter) != nullptr) return "F" + w + ".0";
    if (!floating && (letter == 'L' || letter == 'A')) return "I" + w;
    return disp;
}

}  // namespace

void tbf_new_column_keywords(TbTable* tp, const TbColumn* cp, const std::string& tform, bool scaled) {
    int unit = tbf_unit(tp, "tbfnew");
    std::string n = std::to_string(cp->colnum);
    check_name(tbf8(cp->cname), "tbtcre");
    int status = 0;
    put_string_tdim(unit, cp->colnum, cp->datatype, cp->nelem, status);
    fspkys(unit, "TDISP" + n, column_display(cp->print_format, format_width(cp), cp->datatype), "display format",
           status);
    bool has_null;
    long long null = tbf_tnull(tform, has_null);
    if (has_null) fspkyj(unit, "TNULL" + n, null, "undefined value for column", status);
    if (scaled) {
        fspkyd(unit, "TSCAL" + n, cp->tscal, 14, "scale factor for column", status);
        fspkyd(unit, "TZERO" + n, cp->tzero, 14, "zero offset for column", status);
    }
    tbferr(status);
}

void tbfrcd(TbTable* tp) {
    int ncols = tp->ncols;
    if (ncols <= 0) return;
    ColumnKeys k;
    size_t n = static_cast<size_t>(ncols);
    k.name.assign(n, "");
    k.form.assign(n, "");
    k.unit.assign(n, "");
    k.disp.assign(n, "");
    k.scal.assign(n, 1.0);
    k.zero.assign(n, 0.0);
    read_column_keys(tp, ncols, k);
    for (int i = 1; i <= ncols; i++) build_column(tp, tb_column_of(tp, i), i, k);
}

void tbfdef(TbTable* tp, TbColumn* cp) {
    int unit = tbf_unit(tp, "tbfdef");
    int colnum, datatype, nelem, width;
    XCHAR name[TB_COLTEXT_CHARS + 1], units[TB_COLTEXT_CHARS + 1], fmt[TB_COLTEXT_CHARS + 1];
    tbcinf(cp->handle, colnum, name, units, fmt, datatype, nelem, width);
    std::string tform;
    bool ascii = tp->table_subtype == TSUB_FITS_ASCII;
    if (ascii)
        tform = ascii_tform(datatype, width, fmt);
    else if (tp->table_subtype == TSUB_FITS_BINTABLE)
        tform = tbf_tform(datatype, nelem, cp->cell_length);
    else
        tb_error(TERR_GENERAL, "tbfdef:  invalid HDU type");
    std::string n = std::to_string(colnum);
    check_name(tbf8(name), "tbcdef");
    int status = 0;
    fsicol(unit, colnum, tbf8(name), tform, status);
    tbferr(status);
    put_string_tdim(unit, colnum, datatype, nelem, status);
    fsukys(unit, "TUNIT" + n, tbf8(units), "column units", status);
    if (ascii) {
        fsukys(unit, "TNULL" + n, "*", "undefined value for column", status);
    } else {
        fsukys(unit, "TDISP" + n, column_display(fmt, width, datatype), "display format", status);
        bool has_null;
        long long null = tbf_tnull(tform, has_null);
        if (has_null) fsukyj(unit, "TNULL" + n, null, "undefined value for column", status);
    }
    fsrdef(unit, status);
    tbferr(status);
    // A string cell is undefined by its first element.
    int count = datatype < 0 ? 1 : nelem;
    for (int row = 1; row <= tp->nrows; row++) fspclu(unit, colnum, row, 1, count, status);
    tbferr(status);
    update_row_width(tp, unit);
    tbf_header_space(tp);
}

void tbfnam(TbTable* tp, TbColumn* cp) {
    std::string name = tbf8(cp->cname);
    if (tbf_card_chars(name) > TBF_STRING_ROOM) {
        // The descriptor already holds the refused name: back to the file's.
        std::string n = std::to_string(cp->colnum), old, comment;
        int status = 0;
        fsgkys(tbf_unit(tp, "tbcnam"), "TTYPE" + n, old, comment, status);
        if (status != 0) {
            ftcmsg();
            old = "c" + n;
        }
        while (!old.empty() && old.back() == ' ') old.pop_back();
        tbf16(old, cp->cname, TB_COLTEXT_CHARS);
        check_name(name, "tbcnam");
    }
    put_column_key(tp, "TTYPE", cp, name, "column name", "tbfnam");
}

void tbfnit(TbTable* tp, TbColumn* cp) {
    put_column_key(tp, "TUNIT", cp, tbf8(cp->units).substr(0, TBF_COLTEXT), "column units", "tbfnit");
}

void tbffmt(TbTable* tp, TbColumn* cp) {
    put_column_key(tp, "TDISP", cp, column_display(cp->print_format, format_width(cp), cp->datatype),
                   "print format for column",
                   "tbffmt");
}

void tbfscl(TbTable* tp, TbColumn* cp) {
    int unit = tbf_unit(tp, "tbfscl");
    std::string n = std::to_string(cp->colnum);
    int status = 0;
    if (cp->tscal != 1.0) fsukyd(unit, "TSCAL" + n, cp->tscal, 14, "scale factor for column", status);
    if (cp->tzero != 0.0) fsukyd(unit, "TZERO" + n, cp->tzero, 14, "zero offset for column", status);
    fsrdef(unit, status);
    tbferr(status);
}

void tbfwcd(TbTable* tp, TbColumn* cp) {
    tbfnam(tp, cp);
    tbfnit(tp, cp);
    tbffmt(tp, cp);
    tbfscl(tp, cp);
}

void tbfiga(TbTable* tp, TbColumn* cp, int& ndim, int axlen[], int maxdim) {
    if (!tp->file_open) {
        ndim = 1;
        if (maxdim >= 1) axlen[0] = cp->nelem;
        return;
    }
    // One axis more: a string array's TDIM begins with the string width.
    int room = maxdim > 0 ? maxdim + 1 : 1;
    std::vector<long long> axes(static_cast<size_t>(room));
    int naxis = 0, status = 0;
    fsgtdm(tbf_unit(tp, "tbciga"), cp->colnum, room, naxis, axes.data(), status);
    tbferr(status);
    if (cp->datatype < 0) {
        // The library counts strings, not characters.
        if (naxis >= 2 && axes[0] == -static_cast<long long>(cp->datatype)) {
            axes.erase(axes.begin());
            naxis--;
        } else {
            naxis = 1;
            axes[0] = cp->nelem;
        }
    }
    for (int i = 0; i < naxis && i < maxdim; i++)
        if (axes[i] < 0 || axes[i] > INT_MAX) tb_error(TERR_GENERAL, "tbciga:  TDIM is damaged");
    ndim = naxis;
    for (int i = 0; i < naxis && i < maxdim; i++) axlen[i] = static_cast<int>(axes[i]);
}

void tbfisa(TbTable* tp, TbColumn* cp, int ndim, const int axlen[]) {
    if (!tp->file_open) return;
    std::vector<long long> axes(axlen, axlen + (ndim > 0 ? ndim : 0));
    if (cp->datatype < 0) axes.insert(axes.begin(), -static_cast<long long>(cp->datatype));
    int status = 0;
    fsptdm(tbf_unit(tp, "tbcisa"), cp->colnum, static_cast<int>(axes.size()), axes.data(), status);
    tbferr(status);
    tp->changed = 1;
}
