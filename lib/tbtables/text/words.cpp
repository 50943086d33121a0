// Words of a text table: the classifier that infers a column's type, width
// and format from one value, and the converters of type words and format
// words (the format words also serve the FITS format's display formats).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "lib/hostrt/hrt_char.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/text/text.h"

namespace {

bool is_blank(XCHAR c) { return c == ' ' || c == '\t'; }
bool is_digit(XCHAR c) { return c >= '0' && c <= '9'; }

struct Scan {
    int digits = 0;      // digits outside the exponent
    int colons = 0;      // ':' seen
    bool dot = false;    // '.' seen
    bool exp = false;    // exponent letter seen
};

// Scans a word that begins like a number; false when it is not one.
bool scan_number(const XCHAR* w, Scan& s) {
    for (int i = 0; w[i] != 0; i++) {
        XCHAR c = w[i];
        if (is_digit(c)) {
            if (!s.exp) s.digits++;
        } else if (c == ':') {
            if (s.exp || s.colons == 2) return false;
            s.colons++;
        } else if (c == '.') {
            if (s.dot || s.exp) return false;
            s.dot = true;
            if (s.colons > 0) s.digits = 0;
        } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            if (s.exp) return false;
            s.exp = true;
        } else if (c == '+' || c == '-') {
            if (i != 0 && !s.exp) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool begins(const XCHAR* w, const char* head) {
    for (int i = 0; head[i] != 0; i++)
        if (w[i] != head[i]) return false;
    return true;
}

// True when the whole word is an integer that an int holds.
bool fits_int(const XCHAR* w) {
    size_t ip = 0;
    int v;
    return hrt_ctoi(w, &ip, &v) > 0 && w[ip] == 0;
}

// The length of an infinity word at w (a sign, then "inf" or "infinity" in
// any case), 0 when w holds none; *negative tells its sign.
int infinity_at(const XCHAR* w, bool* negative) {
    int i = 0;
    *negative = w[0] == '-';
    if (w[0] == '+' || w[0] == '-') i++;
    for (const char* head : {"infinity", "inf"}) {
        int n = 0;
        while (head[n] != 0 && hrt_hlower(w[i + n]) == head[n]) n++;
        if (head[n] == 0) return i + n;
    }
    return 0;
}

}  // namespace

bool tbz_infinity(const XCHAR* s, double& d) {
    size_t ip = 0;
    while (is_blank(s[ip])) ip++;
    bool negative;
    int n = infinity_at(s + ip, &negative);
    if (n == 0) return false;
    size_t end = ip + static_cast<size_t>(n);
    while (is_blank(s[end])) end++;
    if (s[end] != 0) return false;
    d = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
}

bool tbz_ctod(const XCHAR* s, double& d) {
    if (tbz_infinity(s, d)) return true;
    size_t ip = 0;
    return hrt_ctod(s, &ip, &d) > 0;
}

int tbbwrd(const XCHAR* line, int& ip, XCHAR* word, int maxch, int& width, int& precision, int& datatype,
           char& code) {
    int start = ip;
    width = 0;
    precision = 0;
    datatype = -1;
    code = 's';
    word[0] = 0;
    while (is_blank(line[ip])) ip++;
    if (line[ip] == 0 || line[ip] == '\n') {
        ip = start;
        return 0;
    }
    int wstart = ip;
    size_t pos = static_cast<size_t>(ip);
    hrt_ctowrd(line, &pos, word, static_cast<size_t>(maxch));
    ip = static_cast<int>(pos);
    int n = ip - wstart;

    if (line[wstart] == '"' || line[wstart] == '\'') {
        // The value as decoded, its blanks kept: the writer quotes a string
        // so that it reads back whole, and the escapes it adds take no room
        // in the column.
        width = tbstrlen(word);
        datatype = -(width > 0 ? width : 1);
        return ip - start;
    }
    XCHAR c0 = word[0];
    bool numeric = is_digit(c0) || ((c0 == '+' || c0 == '-' || c0 == '.') && is_digit(word[1]));
    Scan s;
    if (numeric && scan_number(word, s)) {
        int p = s.digits > 0 ? s.digits : 1;
        if (s.colons > 0 && !s.dot) p = 1;
        precision = p;
        datatype = DTYPE_DOUBLE;
        code = 'g';
        if (s.colons == 2) {
            width = p + 10;
            code = 'h';
        } else if (s.colons == 1) {
            width = p + 7;
            code = 'm';
        } else if (s.exp) {
            width = p + 6;
        } else if (s.dot) {
            width = p + 2;
        } else {
            // An integer an int cannot hold is kept as a double.
            width = p + 1;
            if (fits_int(word)) {
                datatype = DTYPE_INT;
                code = 'd';
            }
        }
        // A field narrower than the word would cut it (a sign, more than
        // two digits before a colon).
        width = std::max(width, n);
        return ip - start;
    }
    bool negative;
    int len = tbstrlen(word);
    if (len > 0 && infinity_at(word, &negative) == len) {
        // The writer writes an infinite double so.
        datatype = DTYPE_DOUBLE;
        width = n;
        precision = 1;
        code = 'g';
    } else if (tbstreq8(word, "INDEFI")) {
        datatype = DTYPE_INT;
        width = 6;
        code = 'd';
    } else if (begins(word, "INDEF")) {
        datatype = DTYPE_DOUBLE;
        width = 5;
        precision = 5;
        code = 'g';
    } else {
        width = n;
        datatype = -(n > 0 ? n : 1);
    }
    return ip - start;
}

void tbbtyp(const XCHAR* typeword, int& datatype) {
    std::string w;
    for (int i = 0; typeword[i] != 0; i++) w += static_cast<char>(hrt_hlower(typeword[i]) & 0xFF);
    if (w.compare(0, 2, "ch") == 0 || w.compare(0, 2, "c*") == 0) {
        size_t star = w.find('*');
        int len = 0;
        size_t ip = star == std::string::npos ? 0 : star + 1;
        if (star == std::string::npos || hrt_ctoi(w.c_str(), &ip, &len) == 0 || len < 1)
            tb_error(TERR_BAD_DATATYPE, "tbbtyp:  bad data type");
        datatype = -len;
        return;
    }
    switch (w.empty() ? 0 : w[0]) {
    case 'b':
        datatype = DTYPE_BOOL;
        return;
    case 'd':
        datatype = DTYPE_DOUBLE;
        return;
    case 'i':
        datatype = DTYPE_INT;
        return;
    case 'r':
        datatype = DTYPE_REAL;
        return;
    case 's':
        datatype = DTYPE_SHORT;
        return;
    default:
        tb_error(TERR_BAD_DATATYPE, "tbbtyp:  bad data type");
    }
}

void tbztyp(const XCHAR* typeword, int& datatype) {
    tbbtyp(typeword, datatype);
    if (datatype == DTYPE_REAL)
        datatype = DTYPE_DOUBLE;
    else if (datatype == DTYPE_SHORT)
        datatype = DTYPE_INT;
    else if (datatype == DTYPE_BOOL)
        datatype = -8;
}

void tbbftp(const XCHAR* formword, XCHAR* format) {
    format[0] = 0;
    if (formword[0] == 0) return;
    if (formword[0] == '%') {
        tbstrcpy(format, formword, TB_COLTEXT_CHARS);
        return;
    }
    std::string w;
    for (int i = 0; formword[i] != 0; i++) w += static_cast<char>(hrt_hlower(formword[i]) & 0xFF);
    // Fortran-like letters and the conversions they stand for.
    static const char letters[] = "fgiedhmlaz";
    static const char conversions[] = "fgdeehmbsx";
    const char* at = std::strchr(letters, w[0]);
    if (at == nullptr) return;
    char conv = conversions[at - letters];
    std::string rest = w.substr(1), f = "%";
    size_t dot = rest.find('.');
    if (w[0] == 'i' && dot != std::string::npos) {
        f += "0" + rest.substr(0, dot) + "d";  // I5.3 becomes %05d
    } else {
        if ((w[0] == 'a' || w[0] == 'l') && (rest.empty() || rest[0] != '-')) f += "-";
        f += rest;
        f += conv;
    }
    tbstrfrom8(format, f.c_str(), TB_COLTEXT_CHARS);
}
