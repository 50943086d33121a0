// The FITS calling layer (see fits/calls.h for what it adds to CFITSIO).
#include "lib/tbtables/fits/calls.h"

#include <fitsio.h>
// fitsio2.h declares the driver registry without C linkage.
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "lib/hostrt/hrt_except.h"
#include "lib/tbtables/fits/journal.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tberr.h"

namespace {

// Characters (terminator not counted) of the strings handed to CFITSIO.
constexpr size_t FILENAME_CHARS = FLEN_FILENAME;  // 1025
constexpr size_t KEYWORD_CHARS = 72;
constexpr size_t VALUE_CHARS = FLEN_VALUE;        // 71
constexpr size_t COMMENT_CHARS = FLEN_COMMENT;    // 73
constexpr size_t CARD_CHARS = TBF_CARD;           // 80
constexpr size_t EXTNAME_CHARS = 71;
constexpr size_t COLTEXT_CHARS = TBF_COLTEXT;     // 70
constexpr int MESSAGE_CHARS = 1023;               // text of one raised error

// Open files by unit: element u - 1 holds unit u; a closed unit is null.
std::vector<fitsfile*>& units() {
    static std::vector<fitsfile*> table;
    return table;
}

int new_unit(fitsfile* f) {
    auto& t = units();
    for (size_t i = 0; i < t.size(); i++)
        if (t[i] == nullptr) {
            t[i] = f;
            return static_cast<int>(i) + 1;
        }
    t.push_back(f);
    return static_cast<int>(t.size());
}

fitsfile* file_of(int unit) {
    auto& t = units();
    if (unit < 1 || static_cast<size_t>(unit) > t.size()) return nullptr;
    return t[unit - 1];
}

// CFITSIO's number of the driver of fits/journal.h; -1 until registered.
int journal_driver = -1;

bool on_journal(const fitsfile* f) { return journal_driver >= 0 && f->Fptr->driver == journal_driver; }

// A reader whose read met a change landing in its file fails every call
// from then on (with the message tbferr finds): CFITSIO may keep the block
// that read brought, from after the change.
bool stale_reader(const fitsfile* f) { return on_journal(f) && tbfj_read_failed(f->Fptr->filehandle); }

bool stale_reader(const fitsfile* f, int& status) {
    if (!stale_reader(f)) return false;
    status = READ_ERROR;
    return true;
}

std::string cut(const std::string& s, size_t maxch) { return s.size() > maxch ? s.substr(0, maxch) : s; }

// CFITSIO has no x87 instruction, so masking the SSE traps is enough; it
// is also much cheaper than saving the whole floating-point environment.
using Mask = hrt_fpmask_sse;

// A new row of undefined cells, written as a whole row of bytes, is held
// back until a call other than a put of one plain element into that same
// row comes: those puts go into the held bytes, and the row is written in
// one CFITSIO call. A row filled cell by cell then costs one call instead
// of one per cell plus one for the undefined row. Every other entry writes
// the held row first, so CFITSIO never sees the file without it.
struct HeldRow {
    fitsfile* file = nullptr;  // null when no row is held
    int hdu = 0;               // HDUposition of the table
    long long row = 0;         // 1-based row number
    std::vector<uint8_t> bytes;
};

HeldRow the_held_row;  // used only once main has started

HeldRow& held_row() { return the_held_row; }

// The read-side counterpart: the bytes of the row read last by a get of one
// plain element, so that the other cells of that row come from memory
// rather than from one CFITSIO call each. It stays valid only while nothing
// but such gets runs: every other entry goes through write_held, which
// forgets it.
struct ReadRow {
    fitsfile* file = nullptr;  // null when no row is kept
    int hdu = 0;
    long long row = 0;
    std::vector<uint8_t> bytes;
};

ReadRow the_read_row;  // used only once main has started

// Writes the held row; its failure becomes the status of the call that
// forced the write.
void write_held(int& status) {
    the_read_row.file = nullptr;
    HeldRow& h = held_row();
    if (h.file == nullptr) return;
    fitsfile* f = h.file;
    h.file = nullptr;
    int s = 0;
    ffptbb(f, h.row, 1, static_cast<LONGLONG>(h.bytes.size()), h.bytes.data(), &s);
    if (status == 0) status = s;
}

// Runs one CFITSIO call on the unit's file with the traps masked; a unit
// that names no open file fails with BAD_FILEPTR.
template <class F>
void on_unit(int unit, int& status, F&& call) {
    if (status != 0) return;
    // Messages left by calls whose failure went unreported would otherwise
    // be joined to the text of this call's error.
    ffcmsg();
    fitsfile* f = file_of(unit);
    if (f == nullptr) {
        status = TBF_BAD_FILEPTR;
        ffpmsg("FITS file of the table is not open");
        return;
    }
    write_held(status);
    if (status != 0) return;
    if (stale_reader(f, status)) return;
    Mask mask;
    call(f);
}

template <class F>
void masked(F&& call) {
    Mask mask;
    call();
}

// The column record of a binary-table column of the header CFITSIO has
// read; null otherwise.
const tcolumn* column_record(const fitsfile* f, int colnum) {
    const FITSfile* F = f->Fptr;
    if (F->curhdu != f->HDUposition || F->datastart == DATA_UNDEFINED || F->hdutype != BINARY_TBL) return nullptr;
    if (colnum < 1 || colnum > F->tfield || F->tableptr == nullptr) return nullptr;
    return &F->tableptr[colnum - 1];
}

// True when CFITSIO moves the elements of a column without arithmetic, so
// no trap can fire: a binary-table column of the header CFITSIO has read,
// stored as `type` (CFITSIO's code) without scaling, read or written in that
// same type. Anything else (another HDU pending, a scaled or converted
// column, a bad column number) is left to the masked path.
bool plain_column(const fitsfile* f, int colnum, int type) {
    const tcolumn* c = column_record(f, colnum);
    return c != nullptr && c->tdatatype == type && c->tscale == 1.0 && c->tzero == 0.0;
}

// Runs one CFITSIO call on a column of the unit's file, with the traps
// masked unless the column is plain for the caller's type. Cells are read
// and written one call each, where the mask would cost as much as the call.
template <class F>
void on_column(int unit, int colnum, int type, int& status, F&& call) {
    if (status != 0) return;
    fitsfile* f = file_of(unit);
    if (f != nullptr && plain_column(f, colnum, type)) {
        write_held(status);
        if (status == 0 && !stale_reader(f, status)) call(f);
        return;
    }
    on_unit(unit, status, call);
}

// The same for a call that only moves bytes.
template <class F>
void on_bytes(int unit, int& status, F&& call) {
    if (status != 0) return;
    fitsfile* f = file_of(unit);
    if (f == nullptr) {
        on_unit(unit, status, call);
        return;
    }
    write_held(status);
    if (status == 0 && !stale_reader(f, status)) call(f);
}

// The place of one plain element of the column in the held row, when the
// put is for that row: its record, or null when the put goes to CFITSIO.
const tcolumn* held_slot(int unit, int colnum, long long row, long long elem, long long count, int type,
                         size_t size) {
    const HeldRow& h = held_row();
    if (h.file == nullptr || h.row != row || elem != 1 || count != 1) return nullptr;
    fitsfile* f = file_of(unit);
    if (f != h.file || f->HDUposition != h.hdu) return nullptr;
    const tcolumn* c = column_record(f, colnum);
    if (c == nullptr || c->tdatatype != type || c->tscale != 1.0 || c->tzero != 0.0) return nullptr;
    if (c->tbcol < 0 || static_cast<size_t>(c->tbcol) + size > h.bytes.size()) return nullptr;
    if (type == TSTRING ? c->trepeat != c->twidth : c->trepeat != 1) return nullptr;
    return c;
}

// One number into the held row, big-endian as FITS stores it.
template <class T>
bool put_held(int unit, int colnum, long long row, long long elem, long long count, int type, const T* value) {
    const tcolumn* c = held_slot(unit, colnum, row, elem, count, type, sizeof(T));
    if (c == nullptr) return false;
    uint8_t b[sizeof(T)];
    std::memcpy(b, value, sizeof(T));
    uint8_t* out = held_row().bytes.data() + c->tbcol;
    for (size_t i = 0; i < sizeof(T); i++) out[i] = b[sizeof(T) - 1 - i];
    return true;
}

// The stored bytes of one plain element of a binary-table row for a get,
// from the kept row (read whole at the first get of the row); null when the
// get goes to CFITSIO: an element other than a cell's only one, a scaled or
// converted column, a row not in the table, a new row held for writing.
const uint8_t* read_slot(int unit, int colnum, long long row, long long elem, long long count, int type, size_t size,
                         const tcolumn*& c) {
    if (elem != 1 || count != 1 || row < 1 || held_row().file != nullptr) return nullptr;
    fitsfile* f = file_of(unit);
    if (f == nullptr || stale_reader(f)) return nullptr;
    c = column_record(f, colnum);
    if (c == nullptr || c->tdatatype != type || c->tscale != 1.0 || c->tzero != 0.0) return nullptr;
    if (type == TSTRING ? (c->trepeat != c->twidth || c->twidth < 1) : c->trepeat != 1) return nullptr;
    const FITSfile* F = f->Fptr;
    LONGLONG need = type == TSTRING ? static_cast<LONGLONG>(c->twidth) : static_cast<LONGLONG>(size);
    if (row > F->numrows || F->rowlength <= 0 || c->tbcol < 0 || c->tbcol + need > F->rowlength) return nullptr;
    ReadRow& r = the_read_row;
    if (r.file != f || r.hdu != f->HDUposition || r.row != row) {
        r.file = nullptr;
        r.bytes.resize(static_cast<size_t>(F->rowlength));
        int s = 0;
        ffgtbb(f, row, 1, F->rowlength, r.bytes.data(), &s);
        if (s != 0) {
            ffcmsg();
            return nullptr;
        }
        r.file = f;
        r.hdu = f->HDUposition;
        r.row = row;
    }
    return r.bytes.data() + c->tbcol;
}

// A big-endian stored integer or IEEE number.
template <class T>
T stored(const uint8_t* p) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); i++) b[i] = p[sizeof(T) - 1 - i];
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// One number of a plain column from the kept row, as CFITSIO reads it with
// nulval: an integer equal to the column's TNULLn, and a NaN or infinity,
// give nulval; a denormal or zero float gives 0.
template <class T, class Bits>
bool get_kept(int unit, int colnum, long long row, long long elem, long long count, int type, T nulval, T* out) {
    const tcolumn* c = nullptr;
    const uint8_t* p = read_slot(unit, colnum, row, elem, count, type, sizeof(T), c);
    if (p == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        Bits bits = stored<Bits>(p);
        if (nulval == 0) {  // as CFITSIO: a zero null value asks for no null test
            std::memcpy(out, &bits, sizeof(T));
            return true;
        }
        constexpr Bits mask = static_cast<Bits>(sizeof(T) == 4 ? 0x7F800000ull : 0x7FF0000000000000ull);
        if ((bits & mask) == mask)
            *out = nulval;
        else if ((bits & mask) == 0)
            *out = 0;
        else
            std::memcpy(out, &bits, sizeof(T));
    } else {
        T v = stored<T>(p);
        *out = c->tnull != NULL_UNDEFINED && static_cast<LONGLONG>(v) == c->tnull ? nulval : v;
    }
    return true;
}

// Elements handled on the stack by the entries that convert the caller's
// array; longer runs take a vector.
constexpr size_t STACK_ELEMENTS = 64;

// A scratch array of n elements: on the stack when n is small.
template <class T>
struct Scratch {
    T small[STACK_ELEMENTS];
    std::vector<T> large;
    T* p;
    explicit Scratch(size_t n) : small{}, p(small) {
        if (n > STACK_ELEMENTS) {
            large.assign(n, T{});
            p = large.data();
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// The comment argument of a modify entry: null or "&" keeps the old one.
const char* comment_arg(const char* comment, std::string& held) {
    if (comment == nullptr) return "&";
    held = cut(comment, COMMENT_CHARS);
    return held.c_str();
}

// Pointers to each string's characters, as CFITSIO's char** arguments;
// each string cut to maxch characters first.
struct CStrings {
    std::vector<std::string> text;  // the strings, cut
    std::vector<char*> ptrs;        // pointers into text
    CStrings(const std::vector<std::string>& in, size_t maxch) : text(in.size()), ptrs(in.size()) {
        for (size_t i = 0; i < in.size(); i++) {
            text[i] = cut(in[i], maxch);
            ptrs[i] = text[i].data();
        }
    }
};

void put_header(bool insert, int unit, long long nrows, const std::vector<std::string>& names,
                const std::vector<std::string>& forms, const std::vector<std::string>& colunits,
                const std::string& extname, long long heapsize, int& status) {
    CStrings n(names, COLTEXT_CHARS), f(forms, COLTEXT_CHARS), u(colunits, COLTEXT_CHARS);
    std::string x = cut(extname, EXTNAME_CHARS);
    int nfields = static_cast<int>(names.size());
    on_unit(unit, status, [&](fitsfile* fp) {
        if (insert)
            ffibin(fp, nrows, nfields, n.ptrs.data(), f.ptrs.data(), u.ptrs.data(), x.c_str(), heapsize, &status);
        else
            ffphbn(fp, nrows, nfields, n.ptrs.data(), f.ptrs.data(), u.ptrs.data(), x.c_str(), heapsize, &status);
    });
}


void register_driver(int& status) {
    if (journal_driver >= 0 || status != 0) return;
    const TbfjDriver& d = tbfj_driver();
    static char prefix[] = "tbfj://";
    int s = fits_register_driver(prefix, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, d.open, d.create,
                                 d.truncate, d.close, nullptr, d.size, d.flush, d.seek, d.read, d.write);
    if (s == 0) s = urltype2driver(prefix, &journal_driver);
    if (s != 0) {
        journal_driver = -1;
        status = s;
        ffpmsg("can't register the FITS change driver");
    }
}


// The file's name for messages (CFITSIO knows a handle's file by its URL).
std::string name_of(const fitsfile* f) {
    return on_journal(f) ? tbfj_file(f->Fptr->filehandle) : std::string(f->Fptr->filename);
}

// Before a call that moves the bytes after the current HDU's header (or
// after its data): a change made in the file itself moves to a copy.
void before_move(fitsfile* f, int& status) {
    if (status != 0 || !on_journal(f)) return;
    const FITSfile* F = f->Fptr;
    if (!tbfj_before_move(F->filehandle, F->headstart[F->curhdu])) {
        status = WRITE_ERROR;
        ffpmsg("can't make a copy of the FITS file for the change");
    }
}

// Before a call that adds up to `cards` cards to the current header: one
// with no room left for them grows into the bytes after it.
// CFITSIO looks for a keyword from the card after the last one read and
// then wraps around to the first: a keyword given twice is found as
// whichever of its cards follows the last card read. A lookup from card
// nrec finds the first at or after it; nrec 0 leaves where CFITSIO stands.
void from_card(fitsfile* f, int nrec, int& status) {
    if (status == 0 && nrec > 0) ffmaky(f, nrec, &status);
}

void before_cards(fitsfile* f, int cards, int& status) {
    if (status != 0 || !on_journal(f)) return;
    int nexist = 0, nmore = 0, s = 0;
    ffghsp(f, &nexist, &nmore, &s);
    if (s == 0 && nmore >= cards) return;
    ffcmsg();
    before_move(f, status);
}

// Cards a long string value takes (CONTINUE cards of 67 characters each,
// quotes doubled), with room to spare.
int long_cards(const std::string& value) {
    size_t quotes = static_cast<size_t>(std::count(value.begin(), value.end(), '\''));
    return static_cast<int>((value.size() + quotes) / 60) + 3;
}

}  // namespace

void fsopen(int& unit, const std::string& name, int iomode, int& status) {
    if (status != 0) return;
    ffcmsg();
    fitsfile* f = nullptr;
    std::string n = cut(name, FILENAME_CHARS);
    write_held(status);  // the file may be one already open
    if (status != 0) return;
    masked([&] { ffdkopn(&f, n.c_str(), iomode, &status); });
    if (status == 0) unit = new_unit(f);
}

void fsinit(int& unit, const std::string& name, int& status) {
    if (status != 0) return;
    ffcmsg();
    fitsfile* f = nullptr;
    std::string n = cut(name, FILENAME_CHARS);
    write_held(status);
    if (status != 0) return;
    masked([&] { ffdkinit(&f, n.c_str(), &status); });
    if (status == 0) unit = new_unit(f);
}

namespace {

// CFITSIO on a change's descriptor through the journal's driver: an existing
// file opened read-write, or a new one begun.
void handle_unit(int& unit, int handle, bool create, int& status, int rwmode = READWRITE) {
    if (status != 0) return;
    ffcmsg();
    register_driver(status);
    write_held(status);
    if (status != 0) return;
    fitsfile* f = nullptr;
    std::string n = tbfj_url(handle);
    masked([&] { create ? ffinit(&f, n.c_str(), &status) : ffopen(&f, n.c_str(), rwmode, &status); });
    if (status != 0) return;
    tbfj_attach(handle, f->Fptr);
    unit = new_unit(f);
}

}  // namespace

void fsopen_handle(int& unit, int handle, int& status) { handle_unit(unit, handle, false, status); }

void fsinit_handle(int& unit, int handle, int& status) { handle_unit(unit, handle, true, status); }

void fsopen_reader(int& unit, int handle, int& status) { handle_unit(unit, handle, false, status, READONLY); }

int fshandle(int unit) {
    fitsfile* f = file_of(unit);
    return f != nullptr && on_journal(f) ? f->Fptr->filehandle : 0;
}

int fsmoved(void* file, const std::vector<long long>& heads, const std::vector<long long>& datas) {
    const auto* F = static_cast<const FITSfile*>(file);
    for (size_t i = 0; i < heads.size() && static_cast<int>(i) <= F->maxhdu; i++)
        if (F->headstart[i] != heads[i]) return -1;
    if (F->curhdu >= 0 && static_cast<size_t>(F->curhdu) < datas.size() && F->datastart != DATA_UNDEFINED &&
        F->datastart != datas[F->curhdu])
        return -1;
    return F->curhdu;
}

void fsclos(int unit, int& status) {
    fitsfile* f = file_of(unit);
    if (f == nullptr) {
        if (status == 0) {
            status = TBF_BAD_FILEPTR;
            ffpmsg("FITS file of the table is not open");
        }
        return;
    }
    // ffclos frees the file whatever happens, so the unit goes with it.
    units()[unit - 1] = nullptr;
    if (status == 0) ffcmsg();
    int w = 0, s = 0;
    write_held(w);
    masked([&] { ffclos(f, &s); });
    if (status == 0) status = w != 0 ? w : s;
}

namespace {

// The text of the last TBF_BAD_CARD.
std::string& bad_card_text() {
    static auto* t = new std::string;
    return *t;
}

// A moved-to table header is parsed by CFITSIO into fixed buffers: a
// value that fills its card (70 characters and more, unquoted or without a
// closing quote) runs a TTYPEn past the end of its column record, so the
// header's cards are read first, through CFITSIO's byte reader, and a card
// no FITS header holds (such a value, a byte outside printable ASCII)
// refuses the move. False, with the message stacked, on such a card.
bool header_cards_sound(fitsfile* f, LONGLONG at, int& status) {
    const LONGLONG size = f->Fptr->logfilesize;
    char card[CARD_CHARS];
    bool first = true;
    for (; at + static_cast<LONGLONG>(CARD_CHARS) <= size; at += CARD_CHARS) {
        int s = 0;
        ffmbyt(f, at, REPORT_EOF, &s);
        ffgbyt(f, CARD_CHARS, card, &s);
        if (s != 0) {
            // CFITSIO reads whole 2880-byte blocks: a header in a last block
            // the file holds only part of cannot be checked, yet its move
            // would parse it.
            ffcmsg();
            bad_card_text() = std::string("FITS file `") + name_of(f) +
                              "' is damaged: a header lies in a block the file holds only part of";
            ffpmsg("FITS header is cut short");
            status = TBF_BAD_CARD;
            return false;
        }
        std::string key(card, 8);
        key.erase(key.find_last_not_of(' ') + 1);
        if (key == "END") return true;
        // What starts no header CFITSIO takes for the end of the file.
        if (first && key != "XTENSION" && key != "SIMPLE") return true;
        first = false;
        const char* why = nullptr;
        for (char c : card)
            if (c < ' ' || c > '~') why = "holds bytes outside printable ASCII";
        // A commentary card (HISTORY, COMMENT, a blank keyword) has no value
        // whatever byte 9 holds: its bytes 9-80 are text, which CFITSIO
        // never parses as a value.
        bool commentary = key.empty() || key == "HISTORY" || key == "COMMENT";
        if (why == nullptr && card[8] == '=' && !commentary) {
            size_t i = 9;
            while (i < CARD_CHARS && card[i] == ' ') i++;
            size_t end = i;
            if (i < CARD_CHARS && card[i] == '\'') {
                for (end = i + 1; end < CARD_CHARS; end++) {
                    if (card[end] != '\'') continue;
                    if (end + 1 < CARD_CHARS && card[end + 1] == '\'') {
                        end++;
                        continue;
                    }
                    break;
                }
            } else {
                while (end < CARD_CHARS && card[end] != ' ' && card[end] != '/') end++;
            }
            if (end - i >= COLTEXT_CHARS) why = "has a value that fills its card";
        }
        // CFITSIO allocates a column record for every field TFIELDS counts
        // before it reads any: a table has at most 999.
        if (why == nullptr && key == "TFIELDS" && card[8] == '=') {
            std::string value(card + 9, CARD_CHARS - 9);
            char* stop = nullptr;
            long long n = std::strtoll(value.c_str(), &stop, 10);
            if (stop != value.c_str() && (n < 0 || n > 999)) why = "counts more fields than a table holds";
        }
        if (why != nullptr) {
            for (char& c : key)
                if (c < ' ' || c > '~') c = '?';
            // Longer than CFITSIO's message stack holds: tbferr reports it.
            bad_card_text() = std::string("FITS file `") + name_of(f) + "' is damaged: keyword " + key + " " + why;
            ffpmsg("FITS header card is damaged");
            status = TBF_BAD_CARD;
            return false;
        }
    }
    return true;
}

}  // namespace

void fsmahd(int unit, int hdunum, int& hdutype, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        // CFITSIO steps through the headers it has not read yet one at a
        // time; each is checked before CFITSIO reads it.
        FITSfile* F = f->Fptr;
        while (hdunum >= 1 && F->curhdu + 1 != hdunum) {
            int moveto = std::min(hdunum - 1, F->maxhdu + 1);
            if (F->headstart[moveto] >= F->logfilesize) break;  // the move reports the end of the file
            if (!header_cards_sound(f, F->headstart[moveto], status)) return;
            ffmahd(f, moveto + 1, &hdutype, &status);
            if (status != 0) return;
        }
        ffmahd(f, hdunum, &hdutype, &status);
    });
}

int fsghdn(int unit) {
    fitsfile* f = file_of(unit);
    int n = 0;
    if (f != nullptr) ffghdn(f, &n);
    return n;
}

void fsthdu(int unit, int& nhdus, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        // CFITSIO counts HDUs by moving through them: every header it has
        // not read yet is checked first, as a move checks it, and the count
        // starts where the check left the file.
        FITSfile* F = f->Fptr;
        const int here = F->curhdu + 1;
        for (;;) {
            const int next = F->maxhdu + 1;  // the first header not read yet
            if (F->headstart[next] >= F->logfilesize) break;
            if (!header_cards_sound(f, F->headstart[next], status)) return;
            int hdutype = 0, s = 0;
            if (ffmahd(f, next + 1, &hdutype, &s) != 0) {
                ffcmsg();  // the count below ends at this HDU, as ffthdu's would
                break;
            }
        }
        if (F->curhdu + 1 != here) {
            int hdutype = 0;
            ffmahd(f, here, &hdutype, &status);
        }
        ffthdu(f, &nhdus, &status);
    });
}

void fsghad(int unit, long long& headstart, long long& datastart, long long& dataend, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        LONGLONG h = 0, d = 0, e = 0;
        ffghadll(f, &h, &d, &e, &status);
        headstart = h;
        datastart = d;
        dataend = e;
    });
}

void fsflus(int unit, int& status) {
    on_unit(unit, status, [&](fitsfile* f) { ffflus(f, &status); });
}

void fscrhd(int unit, int& status) {
    on_unit(unit, status, [&](fitsfile* f) { ffcrhd(f, &status); });
}

void fsdhdu(int unit, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        int type;
        ffdhdu(f, &type, &status);
    });
}

void fscopy(int inunit, int outunit, int morekeys, int& status) {
    if (status != 0) return;
    fitsfile* out = file_of(outunit);
    if (out == nullptr) {
        status = TBF_BAD_FILEPTR;
        ffpmsg("FITS file of the table is not open");
        return;
    }
    on_unit(inunit, status, [&](fitsfile* in) { ffcopy(in, out, morekeys, &status); });
}

void fsphpr(int unit, bool simple, int bitpix, int naxis, const long* naxes, long long pcount, long long gcount,
            bool extend, int& status) {
    std::vector<long> axes(naxes != nullptr && naxis > 0 ? naxes : nullptr,
                           naxes != nullptr && naxis > 0 ? naxes + naxis : nullptr);
    on_unit(unit, status, [&](fitsfile* f) {
        ffphpr(f, simple ? 1 : 0, bitpix, naxis, axes.empty() ? nullptr : axes.data(), pcount, gcount,
               extend ? 1 : 0, &status);
    });
}

void fsphbn(int unit, long long nrows, const std::vector<std::string>& names, const std::vector<std::string>& forms,
            const std::vector<std::string>& colunits, const std::string& extname, long long heapsize, int& status) {
    put_header(false, unit, nrows, names, forms, colunits, extname, heapsize, status);
}

void fsibin(int unit, long long nrows, const std::vector<std::string>& names, const std::vector<std::string>& forms,
            const std::vector<std::string>& colunits, const std::string& extname, long long heapsize, int& status) {
    put_header(true, unit, nrows, names, forms, colunits, extname, heapsize, status);
}

void fsicol(int unit, int colnum, const std::string& name, const std::string& form, int& status) {
    std::string n = cut(name, COLTEXT_CHARS), f = cut(form, COLTEXT_CHARS);
    on_unit(unit, status, [&](fitsfile* fp) {
        before_move(fp, status);
        fficol(fp, colnum, n.data(), f.data(), &status);
    });
}

void fsrdef(int unit, int& status) {
    on_unit(unit, status, [&](fitsfile* f) { ffrdef(f, &status); });
}

void fsghsp(int unit, int& nexist, int& nmore, int& status) {
    on_unit(unit, status, [&](fitsfile* f) { ffghsp(f, &nexist, &nmore, &status); });
}

void fsgrsz(int unit, long long& nrows, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        long n = 0;
        ffgrsz(f, &n, &status);
        if (status == 0) nrows = n;
    });
}

void fsgtdm(int unit, int colnum, int maxdim, int& naxis, long long* naxes, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        std::vector<LONGLONG> axes(maxdim > 0 ? maxdim : 1);
        int n = 0;
        ffgtdmll(f, colnum, maxdim > 0 ? maxdim : 0, &n, axes.data(), &status);
        if (status != 0) return;
        naxis = n;
        for (int i = 0; i < n && i < maxdim; i++) naxes[i] = axes[i];
    });
}

void fsptdm(int unit, int colnum, int naxis, const long long* naxes, int& status) {
    std::vector<LONGLONG> axes(naxes, naxes + (naxis > 0 ? naxis : 0));
    on_unit(unit, status, [&](fitsfile* f) { ffptdmll(f, colnum, naxis, axes.data(), &status); });
}

void fsgkey(int unit, const std::string& key, std::string& value, std::string& comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        char v[FLEN_VALUE + 1] = "", c[FLEN_COMMENT + 1] = "";
        from_card(f, from, status);
        ffgkey(f, k.c_str(), v, c, &status);
        if (status != 0) return;
        value = v;
        comment = c;
    });
}

void fsgkys(int unit, const std::string& key, std::string& value, std::string& comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        char v[FLEN_VALUE + 1] = "", c[FLEN_COMMENT + 1] = "";
        from_card(f, from, status);
        ffgkys(f, k.c_str(), v, c, &status);
        if (status != 0) return;
        value = v;
        comment = c;
    });
}

void fsgkyj(int unit, const std::string& key, long long& value, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        LONGLONG v = 0;
        from_card(f, from, status);
        ffgkyjj(f, k.c_str(), &v, nullptr, &status);
        if (status == 0) value = v;
    });
}

void fsgrec(int unit, int nrec, std::string& card, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        char c[FLEN_CARD + 1] = "";
        ffgrec(f, nrec, c, &status);
        if (status == 0) card = c;
    });
}

void fspsvc(const std::string& card, std::string& value, std::string& comment, int& status) {
    if (status != 0) return;
    std::string c = cut(card, CARD_CHARS);
    char v[FLEN_VALUE + 1] = "", m[FLEN_COMMENT + 1] = "";
    masked([&] { ffpsvc(c.data(), v, m, &status); });
    if (status != 0) return;
    value = v;
    comment = m;
}

void fspkys(int unit, const std::string& key, const std::string& value, const char* comment, int& status) {
    std::string k = cut(key, KEYWORD_CHARS), v = cut(value, VALUE_CHARS);
    std::string c = cut(comment ? comment : "", COMMENT_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        ffpkys(f, k.c_str(), v.c_str(), c.c_str(), &status);
    });
}

void fspkyj(int unit, const std::string& key, long long value, const char* comment, int& status) {
    std::string k = cut(key, KEYWORD_CHARS), c = cut(comment ? comment : "", COMMENT_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        ffpkyj(f, k.c_str(), value, c.c_str(), &status);
    });
}

void fspkyd(int unit, const std::string& key, double value, int decimals, const char* comment, int& status) {
    std::string k = cut(key, KEYWORD_CHARS), c = cut(comment ? comment : "", COMMENT_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        ffpkyd(f, k.c_str(), value, decimals, c.c_str(), &status);
    });
}

void fspkye(int unit, const std::string& key, float value, int decimals, const char* comment, int& status) {
    std::string k = cut(key, KEYWORD_CHARS), c = cut(comment ? comment : "", COMMENT_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        ffpkye(f, k.c_str(), value, decimals, c.c_str(), &status);
    });
}

void fspkyl(int unit, const std::string& key, bool value, const char* comment, int& status) {
    std::string k = cut(key, KEYWORD_CHARS), c = cut(comment ? comment : "", COMMENT_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        ffpkyl(f, k.c_str(), value ? 1 : 0, c.c_str(), &status);
    });
}

void fsmkys(int unit, const std::string& key, const std::string& value, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), v = cut(value, VALUE_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        from_card(f, from, status);
        ffmkys(f, k.c_str(), v.c_str(), c, &status);
    });
}

void fsmkyj(int unit, const std::string& key, long long value, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        from_card(f, from, status);
        ffmkyj(f, k.c_str(), value, c, &status);
    });
}

void fsmkyd(int unit, const std::string& key, double value, int decimals, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        from_card(f, from, status);
        ffmkyd(f, k.c_str(), value, decimals, c, &status);
    });
}

void fsmkye(int unit, const std::string& key, float value, int decimals, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        from_card(f, from, status);
        ffmkye(f, k.c_str(), value, decimals, c, &status);
    });
}

void fsmkyl(int unit, const std::string& key, bool value, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        from_card(f, from, status);
        ffmkyl(f, k.c_str(), value ? 1 : 0, c, &status);
    });
}

void fsukys(int unit, const std::string& key, const std::string& value, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), v = cut(value, VALUE_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        from_card(f, from, status);
        ffukys(f, k.c_str(), v.c_str(), c, &status);
    });
}

void fsukyj(int unit, const std::string& key, long long value, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        from_card(f, from, status);
        ffukyj(f, k.c_str(), value, c, &status);
    });
}

void fsukyd(int unit, const std::string& key, double value, int decimals, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        from_card(f, from, status);
        ffukyd(f, k.c_str(), value, decimals, c, &status);
    });
}

void fsukyl(int unit, const std::string& key, bool value, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, 1, status);
        from_card(f, from, status);
        ffukyl(f, k.c_str(), value ? 1 : 0, c, &status);
    });
}

void fsmcom(int unit, const std::string& key, const std::string& comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), c = cut(comment, COMMENT_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        // CFITSIO rewrites a keyword without a value with the comment where
        // its value indicator stood, which makes it a commentary card.
        char card[FLEN_CARD + 1] = "", v[FLEN_VALUE + 1] = "", old[FLEN_COMMENT + 1] = "";
        from_card(f, from, status);
        ffgcrd(f, k.c_str(), card, &status);
        int nkeys = 0, next = 0;
        ffghps(f, &nkeys, &next, &status);
        if (status != 0) return;
        const bool value_card = card[8] == '=' && (card[9] == ' ' || card[9] == 0);
        ffpsvc(card, v, old, &status);
        if (status != 0) return;
        from_card(f, next - 1, status);  // the card just found
        if (value_card && v[0] == 0)
            ffmkyu(f, k.c_str(), c.c_str(), &status);
        else
            ffmcom(f, k.c_str(), c.c_str(), &status);
    });
}

void fsprec(int unit, const std::string& card, int& status) {
    std::string c = cut(card, CARD_CHARS);
    on_unit(unit, status, [&](fitsfile* f) { before_cards(f, 1, status); ffprec(f, c.c_str(), &status); });
}

void fsmrec(int unit, int nrec, const std::string& card, int& status) {
    std::string c = cut(card, CARD_CHARS);
    on_unit(unit, status, [&](fitsfile* f) { ffmrec(f, nrec, c.c_str(), &status); });
}

void fsphis(int unit, const std::string& text, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, static_cast<int>(text.size() / 70) + 2, status);
        ffphis(f, text.c_str(), &status);
    });
}

void fspcom(int unit, const std::string& text, int& status) {
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, static_cast<int>(text.size() / 70) + 2, status);
        ffpcom(f, text.c_str(), &status);
    });
}

void fsgcvd(int unit, int colnum, long long row, long long elem, long long count, double nulval, double* values,
            int& status) {
    if (status == 0 && get_kept<double, uint64_t>(unit, colnum, row, elem, count, TDOUBLE, nulval, values)) return;
    on_column(unit, colnum, TDOUBLE, status, [&](fitsfile* f) {
        int anynul;
        ffgcvd(f, colnum, row, elem, count, nulval, values, &anynul, &status);
    });
}

void fsgcve(int unit, int colnum, long long row, long long elem, long long count, float nulval, float* values,
            int& status) {
    if (status == 0 && get_kept<float, uint32_t>(unit, colnum, row, elem, count, TFLOAT, nulval, values)) return;
    on_column(unit, colnum, TFLOAT, status, [&](fitsfile* f) {
        int anynul;
        ffgcve(f, colnum, row, elem, count, nulval, values, &anynul, &status);
    });
}

void fsgcvj(int unit, int colnum, long long row, long long elem, long long count, int nulval, int* values,
            int& status) {
    if (status == 0 && get_kept<int, int>(unit, colnum, row, elem, count, TLONG, nulval, values)) return;
    on_column(unit, colnum, TLONG, status, [&](fitsfile* f) {
        int anynul;
        ffgcvk(f, colnum, row, elem, count, nulval, values, &anynul, &status);
    });
}

void fsgcvi(int unit, int colnum, long long row, long long elem, long long count, short nulval, short* values,
            int& status) {
    if (status == 0 && get_kept<short, short>(unit, colnum, row, elem, count, TSHORT, nulval, values)) return;
    on_column(unit, colnum, TSHORT, status, [&](fitsfile* f) {
        int anynul;
        ffgcvi(f, colnum, row, elem, count, nulval, values, &anynul, &status);
    });
}

void fsgcvs(int unit, int colnum, long long row, long long elem, long long count, const std::string& nulstr,
            std::vector<std::string>& values, int width, int& status) {
    if (count <= 0 || width < 0 || status != 0) return;
    const tcolumn* col = nullptr;
    if (const uint8_t* p = read_slot(unit, colnum, row, elem, count, TSTRING, 0, col)) {
        // As CFITSIO gives it: up to a zero byte, trailing blanks dropped
        // down to one; a zero first byte is the undefined string.
        const char* t = reinterpret_cast<const char*>(p);
        size_t n = strnlen(t, static_cast<size_t>(col->twidth));
        while (n > 1 && t[n - 1] == ' ') n--;
        values.resize(1);
        if (n == 0)
            values[0].assign(nulstr, 0, std::min(nulstr.size(), static_cast<size_t>(width)));
        else
            values[0].assign(t, std::min(n, static_cast<size_t>(width)));
        return;
    }
    // CFITSIO writes each string at its own width, whatever the caller
    // asked for: the full column width of a string column, and a number's
    // text of up to a value's length; each slot holds the larger.
    size_t w = static_cast<size_t>(std::max(width, static_cast<int>(FLEN_VALUE))) + 1;
    if (fitsfile* f = file_of(unit)) {
        const tcolumn* c = column_record(f, colnum);
        if (c != nullptr && c->tdatatype == TSTRING && c->twidth > 0)
            w = std::max(w, static_cast<size_t>(c->twidth) + 1);
        else if (c == nullptr)
            w = std::max(w, static_cast<size_t>(FLEN_FILENAME) + 1);
    }
    size_t n = static_cast<size_t>(count);
    // One string, the common case, is read on the stack.
    char one[FLEN_VALUE + 1];
    char* first = one;
    std::vector<char> buf;
    std::vector<char*> many;
    char** ptrs = &first;
    if (n > 1 || w > sizeof one) {
        buf.assign(n * w, '\0');
        many.resize(n);
        for (size_t i = 0; i < n; i++) many[i] = buf.data() + i * w;
        ptrs = many.data();
    } else {
        std::fill(one, one + sizeof one, '\0');
    }
    char nul[FLEN_VALUE + 1];
    std::string held;
    char* nulp = nul;
    size_t k = std::min(nulstr.size(), static_cast<size_t>(width));
    if (k < sizeof nul) {
        std::memcpy(nul, nulstr.data(), k);
        nul[k] = '\0';
    } else {
        held = nulstr.substr(0, k);
        nulp = held.data();
    }
    on_column(unit, colnum, TSTRING, status, [&](fitsfile* f) {
        int anynul;
        ffgcvs(f, colnum, row, elem, count, nulp, ptrs, &anynul, &status);
    });
    if (status != 0) return;
    values.resize(n);
    // Trailing blanks dropped down to one, as for one string above: a
    // string of a TDIMn array comes cut from its cell with its blanks.
    // The blanks are those of the whole string, before it is cut to width.
    for (size_t i = 0; i < n; i++) {
        size_t len = strnlen(ptrs[i], w);
        while (len > 1 && ptrs[i][len - 1] == ' ') len--;
        values[i].assign(ptrs[i], std::min(len, static_cast<size_t>(width)));
    }
}

void fsgcfl(int unit, int colnum, long long row, long long elem, long long count, int* values, int* nullflags,
            int& status) {
    if (count <= 0) return;
    if (status == 0) {
        const tcolumn* c = nullptr;
        if (const uint8_t* p = read_slot(unit, colnum, row, elem, count, TLOGICAL, 1, c)) {
            // As CFITSIO reads it: a zero byte is undefined, 'F' false, any other true.
            values[0] = *p != 0 && *p != 'F' ? 1 : 0;
            nullflags[0] = *p == 0 ? 1 : 0;
            return;
        }
    }
    size_t n = static_cast<size_t>(count);
    Scratch<char> v(n), u(n);
    on_column(unit, colnum, TLOGICAL, status, [&](fitsfile* f) {
        int anynul;
        ffgcfl(f, colnum, row, elem, count, v.p, u.p, &anynul, &status);
    });
    for (size_t i = 0; i < n; i++) {
        values[i] = v.p[i] != 0 ? 1 : 0;
        nullflags[i] = u.p[i] != 0 ? 1 : 0;
    }
}

void fspcld(int unit, int colnum, long long row, long long elem, long long count, const double* values, int& status) {
    if (status == 0 && put_held(unit, colnum, row, elem, count, TDOUBLE, values)) return;
    on_column(unit, colnum, TDOUBLE, status,
              [&](fitsfile* f) { ffpcld(f, colnum, row, elem, count, const_cast<double*>(values), &status); });
}

void fspcle(int unit, int colnum, long long row, long long elem, long long count, const float* values, int& status) {
    if (status == 0 && put_held(unit, colnum, row, elem, count, TFLOAT, values)) return;
    on_column(unit, colnum, TFLOAT, status,
              [&](fitsfile* f) { ffpcle(f, colnum, row, elem, count, const_cast<float*>(values), &status); });
}

void fspclj(int unit, int colnum, long long row, long long elem, long long count, const int* values, int& status) {
    if (status == 0 && put_held(unit, colnum, row, elem, count, TLONG, values)) return;
    on_column(unit, colnum, TLONG, status,
              [&](fitsfile* f) { ffpclk(f, colnum, row, elem, count, const_cast<int*>(values), &status); });
}

void fspcli(int unit, int colnum, long long row, long long elem, long long count, const short* values, int& status) {
    if (status == 0 && put_held(unit, colnum, row, elem, count, TSHORT, values)) return;
    on_column(unit, colnum, TSHORT, status,
              [&](fitsfile* f) { ffpcli(f, colnum, row, elem, count, const_cast<short*>(values), &status); });
}

void fspcls(int unit, int colnum, long long row, long long elem, const std::vector<std::string>& values,
            int& status) {
    if (values.empty()) return;
    if (status == 0 && values.size() == 1) {
        // CFITSIO stores a string cut to the column's width, blank-filled.
        const tcolumn* c = held_slot(unit, colnum, row, elem, 1, TSTRING, 0);
        if (c != nullptr && static_cast<size_t>(c->tbcol + c->twidth) <= held_row().bytes.size()) {
            uint8_t* out = held_row().bytes.data() + c->tbcol;
            const char* v = values[0].c_str();
            size_t n = strnlen(v, static_cast<size_t>(c->twidth));
            std::memcpy(out, v, n);
            std::memset(out + n, ' ', static_cast<size_t>(c->twidth) - n);
            return;
        }
    }
    // CFITSIO copies the strings and never writes through the pointers.
    Scratch<char*> ptrs(values.size());
    for (size_t i = 0; i < values.size(); i++) ptrs.p[i] = const_cast<char*>(values[i].c_str());
    on_column(unit, colnum, TSTRING, status, [&](fitsfile* f) {
        ffpcls(f, colnum, row, elem, static_cast<LONGLONG>(values.size()), ptrs.p, &status);
    });
}

void fspcll(int unit, int colnum, long long row, long long elem, long long count, const int* values, int& status) {
    if (count <= 0) return;
    if (status == 0) {
        if (const tcolumn* c = held_slot(unit, colnum, row, elem, count, TLOGICAL, 1)) {
            held_row().bytes[static_cast<size_t>(c->tbcol)] = values[0] != 0 ? 'T' : 'F';
            return;
        }
    }
    size_t n = static_cast<size_t>(count);
    Scratch<char> v(n);
    for (size_t i = 0; i < n; i++) v.p[i] = values[i] != 0 ? 1 : 0;
    on_column(unit, colnum, TLOGICAL, status,
              [&](fitsfile* f) { ffpcll(f, colnum, row, elem, count, v.p, &status); });
}

void fspclu(int unit, int colnum, long long row, long long elem, long long count, int& status) {
    on_unit(unit, status, [&](fitsfile* f) { ffpclu(f, colnum, row, elem, count, &status); });
}

char fsclet(int unit, int colnum, long long& repeat, bool& scaled) {
    repeat = 0;
    scaled = false;
    fitsfile* f = file_of(unit);
    const tcolumn* c = f != nullptr ? column_record(f, colnum) : nullptr;
    if (c == nullptr) return 0;
    static const struct {
        int type;
        char letter;
    } letters[] = {{TSTRING, 'A'}, {TDOUBLE, 'D'}, {TFLOAT, 'E'}, {TSHORT, 'I'}, {TLONG, 'J'}, {TLOGICAL, 'L'}};
    for (const auto& l : letters)
        if (l.type == c->tdatatype) {
            repeat = l.type == TSTRING && c->twidth != c->trepeat ? 0 : c->trepeat;
            scaled = !(c->tscale == 1.0 && c->tzero == 0.0);
            return l.letter;
        }
    return 0;
}

bool fsgnul(int unit, int colnum, long long& tnull, double& tscale, double& tzero) {
    fitsfile* f = file_of(unit);
    const tcolumn* c = f != nullptr ? column_record(f, colnum) : nullptr;
    if (c == nullptr || c->tnull == NULL_UNDEFINED) return false;
    switch (c->tdatatype) {
    case TBYTE:
    case TSHORT:
    case TLONG:
    case TLONGLONG:
        break;
    default:
        return false;
    }
    tnull = c->tnull;
    tscale = c->tscale;
    tzero = c->tzero;
    return true;
}

void fsdrow(int unit, long long first, long long nrows, int& status) {
    on_unit(unit, status, [&](fitsfile* f) { before_move(f, status); ffdrow(f, first, nrows, &status); });
}

void fsgtbb(int unit, long long row, long long first, long long nbytes, uint8_t* buffer, int& status) {
    on_bytes(unit, status, [&](fitsfile* f) { ffgtbb(f, row, first, nbytes, buffer, &status); });
}

void fsptbb(int unit, long long row, long long first, long long nbytes, const uint8_t* buffer, int& status) {
    if (status != 0) return;
    fitsfile* f = file_of(unit);
    if (f != nullptr && row >= 1 && first == 1 && nbytes > 0) {
        const FITSfile* F = f->Fptr;
        if (F->curhdu == f->HDUposition && F->datastart != DATA_UNDEFINED && F->hdutype == BINARY_TBL &&
            nbytes == F->rowlength) {
            write_held(status);
            if (status != 0) return;
            HeldRow& h = held_row();
            h.bytes.assign(buffer, buffer + nbytes);
            h.row = row;
            h.hdu = f->HDUposition;
            h.file = f;
            return;
        }
    }
    on_bytes(unit, status,
             [&](fitsfile* fp) { ffptbb(fp, row, first, nbytes, const_cast<uint8_t*>(buffer), &status); });
}

std::string fsgmsg() {
    char msg[FLEN_ERRMSG + 1] = "";
    if (ffgmsg(msg) > 0) return msg;
    return std::string();
}

void ftcmsg() { ffcmsg(); }

void tbferr(int status) {
    if (status == 0) return;
    // A read that met a change landing says so, not CFITSIO's read error.
    if (std::string m = tbfj_take_read_failure(); !m.empty()) {
        ffcmsg();
        tb_error(TERR_GENERAL, cut(m, MESSAGE_CHARS).c_str());
    }
    if (status == TBF_BAD_CARD && !bad_card_text().empty()) {
        std::string text = std::move(bad_card_text());
        bad_card_text().clear();
        ffcmsg();
        tb_error(TERR_GENERAL, cut(text, MESSAGE_CHARS).c_str());
    }
    std::string text = fsgmsg();
    for (std::string m = fsgmsg(); !m.empty(); m = fsgmsg()) {
        if (text.size() < MESSAGE_CHARS) text += " " + m;
    }
    if (text.empty()) {
        char t[FLEN_STATUS + 1] = "";
        ffgerr(status, t);
        text = t;
    }
    tb_error(status, cut(text, MESSAGE_CHARS).c_str());
}

void fsgkls(int unit, const std::string& key, std::string& value, std::string& comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        char* v = nullptr;
        char c[FLEN_COMMENT + 1] = "";
        from_card(f, from, status);
        ffgkls(f, k.c_str(), &v, c, &status);
        // CFITSIO allocates the value, also on some failures.
        std::unique_ptr<char, void (*)(char*)> held(v, [](char* p) {
            int s = 0;
            if (p != nullptr) fffree(p, &s);
        });
        if (status != 0) return;
        value = v != nullptr ? v : "";
        comment = c;
    });
}

void fspkls(int unit, const std::string& key, const std::string& value, const char* comment, int& status) {
    std::string k = cut(key, KEYWORD_CHARS), c = cut(comment ? comment : "", COMMENT_CHARS);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, long_cards(value), status);
        ffpkls(f, k.c_str(), value.c_str(), c.c_str(), &status);
    });
}

void fsmkls(int unit, const std::string& key, const std::string& value, const char* comment, int& status, int from) {
    std::string k = cut(key, KEYWORD_CHARS), held;
    const char* c = comment_arg(comment, held);
    on_unit(unit, status, [&](fitsfile* f) {
        before_cards(f, long_cards(value), status);
        from_card(f, from, status);
        ffmkls(f, k.c_str(), value.c_str(), c, &status);
    });
}

void fsplsw(int unit, int& status) {
    on_unit(unit, status, [&](fitsfile* f) { before_cards(f, 6, status); ffplsw(f, &status); });
}
