// Writes the seed corpora: small valid inputs of every target, made through
// the library itself where the input is a table file. Run by make-seeds.sh;
// the output is committed under fuzz/corpus/<target>/.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fitsio.h>

#include "lib/hostrt/hrt_start.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"

namespace fs = std::filesystem;

namespace {

// Root of the corpus tree. main sets it before any seed is made, because put builds its paths as
// top/target/name.
fs::path top;

// Creating a directory that exists is no error, so targets can be written in any order. An
// existing seed of the same name is replaced, which lets the generator run again over an old
// corpus.
void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    fs::create_directories(top / target);
    std::ofstream out(top / target / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Stream buffer iterators copy the bytes as they are, blanks and line ends included, which
// formatted extraction would skip.
void put_file(const std::string& target, const std::string& name, const fs::path& from)
{
    std::ifstream in(from, std::ios::binary);
    put(target, name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Ends the run if the library has recorded an error, with what naming the stage that failed. The
// table makers call it after their close too, so a table that failed there does not get as far as
// put_scripted.
void check(const char* what)
{
    if (c_iraferr() != 0) {
        std::fprintf(stderr, "seedgen: %s: %s\n", what, c_iraferrmsg());
        std::exit(1);
    }
}

// Script trailers: the table targets take the input's last bytes as the
// changes to make, so each table seed also comes with a few of them.
std::string script(int variant, size_t n)
{
    std::string out;
    // The start value depends on the variant alone, so a rerun gives the same bytes and the
    // committed seeds do not change. Adding 1 keeps variant 0 from starting at zero. Unsigned
    // arithmetic wraps, which the generator relies on.
    unsigned x = 0x9e3779b9u * static_cast<unsigned>(variant + 1);
    for (size_t k = 0; k < n; ++k) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of a generator modulo a power of two repeat
        // after very few steps.
        out += static_cast<char>((x >> 16) & 0xff);
    }
    return out;
}

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& from)
{
    std::ifstream in(from, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file as a seed, and with script trailers of n bytes, from the
// variant first on.
void put_scripted(const std::string& target, const std::string& name, const fs::path& from, size_t n, int first = 0)
{
    const std::string bytes = slurp(from);
    put(target, name, bytes);
    // Variants run from first to 2, so the default adds .s0, .s1 and .s2 to the plain seed, while
    // first = 2 adds .s2 alone. The plain seed is written in either case.
    for (int v = first; v < 3; ++v)
        put(target, name + ".s" + std::to_string(v), bytes + script(v, n));
}

// FITS written byte by byte, for what the library does not make itself:
// scaled and unsigned integer columns, an ASCII table.
std::string card(const std::string& key, const std::string& value)
{
    // A FITS card is exactly 80 characters with the keyword in the first 8, so both parts are
    // padded with blanks, and anything longer is cut.
    std::string c = key;
    c.resize(8, ' ');
    // Right-justifies the value in 20 characters, ending at character 30 of the card: for NAXIS
    // and 0 that is the padded keyword, an equals sign and a blank, 19 blanks, then 0. A longer
    // value gets no padding. An empty value leaves out the equals sign, as the END card requires.
    if (!value.empty())
        c += "= " + std::string(20 > value.size() ? 20 - value.size() : 0, ' ') + value;
    c.resize(80, ' ');
    return c;
}

std::string quoted(const std::string& s)
{
    std::string q = "'" + s;
    // Pads the text to at least 8 characters between the quotes; the 9 counts the opening quote
    // too. 1I becomes 1I and six blanks in quotes. Quotes inside the text are not doubled, so
    // callers must pass text without them.
    q.resize(std::max<size_t>(q.size(), 9), ' ');
    return q + "'";
}

std::string block(std::string s, char fill)
{
    // Rounds up to whole 2880-byte FITS blocks: five cards are 400 bytes and grow to 2880, 2880
    // stays as it is, and an empty string stays empty. Headers are filled with blanks and binary
    // table data with zero bytes.
    s.resize((s.size() + 2879) / 2880 * 2880, fill);
    return s;
}

// Builds the file as a primary header without data, then two extensions, each a padded header
// followed by its padded data. The row widths and counts in the cards are typed by hand, so a
// change to a column or to the row loop has to be carried into NAXIS1 and NAXIS2.
std::string raw_fits()
{
    std::string f = block(card("SIMPLE", "T") + card("BITPIX", "8") + card("NAXIS", "0") + card("EXTEND", "T") +
                              card("END", ""),
                          ' ');
    // Binary table: an unsigned 16-bit column, a scaled 32-bit one, an
    // unsigned 32-bit array, with a null value.
    std::string h = card("XTENSION", quoted("BINTABLE")) + card("BITPIX", "8") + card("NAXIS", "2") +
                    card("NAXIS1", "14") + card("NAXIS2", "3") + card("PCOUNT", "0") + card("GCOUNT", "1") +
                    card("TFIELDS", "3") + card("TTYPE1", quoted("u16")) + card("TFORM1", quoted("1I")) +
                    card("TZERO1", "32768") + card("TTYPE2", quoted("scaled")) + card("TFORM2", quoted("1J")) +
                    card("TSCAL2", "0.5") + card("TZERO2", "10.0") + card("TNULL2", "-1") +
                    card("TTYPE3", quoted("u32")) + card("TFORM3", quoted("2J")) + card("TZERO3", "2147483648") +
                    card("EXTNAME", quoted("EVENTS")) + card("OBSERVER", quoted("seed")) + card("END", "");
    std::string d;
    // FITS stores integers with the high byte first, whatever the host's order. Shifting and
    // masking single bytes gives that order and also works for negative values.
    auto be16 = [&](int v) { d += static_cast<char>((v >> 8) & 0xff); d += static_cast<char>(v & 0xff); };
    auto be32 = [&](long v) { for (int k = 3; k >= 0; --k) d += static_cast<char>((v >> (8 * k)) & 0xff); };
    // One row is 2 + 4 + 8 = 14 bytes, the NAXIS1 above, and the writes must follow the order of
    // the columns.
    for (int r = 0; r < 3; ++r) {
        // FITS keeps unsigned 16-bit values as signed ones with an offset. Adding TZERO1 = 32768
        // to what is stored here gives 5, 1005 and 2005.
        be16(r * 1000 - 32768 + 5);
        // The middle row stores -1, which equals TNULL2 and so marks a null. The others store 0
        // and 14, which scale to 0 * 0.5 + 10 = 10 and 14 * 0.5 + 10 = 17.
        be32(r == 1 ? -1 : r * 7);
        // With TZERO3 = 2147483648 the first element reads as r. The second reads as 2147483648 +
        // 3 * r, which is beyond a signed 32-bit integer.
        be32(r - 2147483647L - 1);
        be32(r * 3);
    }
    f += block(h, ' ') + block(d, '\0');
    // ASCII table: a real, an integer and a string column.
    h = card("XTENSION", quoted("TABLE")) + card("BITPIX", "8") + card("NAXIS", "2") + card("NAXIS1", "25") +
        card("NAXIS2", "2") + card("PCOUNT", "0") + card("GCOUNT", "1") + card("TFIELDS", "3") +
        card("TTYPE1", quoted("x")) + card("TFORM1", quoted("F10.3")) + card("TBCOL1", "1") +
        card("TTYPE2", quoted("n")) + card("TFORM2", quoted("I5")) + card("TBCOL2", "11") +
        card("TTYPE3", quoted("s")) + card("TFORM3", quoted("A10")) + card("TBCOL3", "16") +
        card("EXTNAME", quoted("ASCII")) + card("END", "");
    d = "     1.250   12 alpha     -2.500  -3 beta b    ";
    f += block(h, ' ') + block(d, ' ');
    return f;
}

// A table of the given kind (0: by its name) with columns of every type,
// nrows rows, an array column when arrays is set, and header parameters.
void make_table(const std::string& path, int kind, int nrows, bool arrays, bool params)
{
    // The order matters: the kind, the allocation and the columns are set on the open handle
    // before c_tbtcre creates the table, and cells are written after it.
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    check("open");
    if (kind != 0)
        c_tbpset(tp, TPAR_TABLE_TYPE, kind);
    // Asks for two rows more than are written, so the seed has room to grow; make_wide covers the
    // case without spare rows.
    c_tbpset(tp, TPAR_ALLOC_ROWS, nrows + 2);
    // The three array-shape columns are defined and used under the same arrays flag and stay 0
    // otherwise.
    IRAFPointer ci, cd, cr, cs, cb, ct, ca = 0, cl = 0, cn = 0;
    c_tbcdef1(tp, &ci, "num", "", "%5d", DTYPE_INT, 1);
    c_tbcdef1(tp, &cd, "flux", "jy", "%12.5g", DTYPE_DOUBLE, 1);
    c_tbcdef1(tp, &cr, "wave", "angstrom", "", DTYPE_REAL, 1);
    c_tbcdef1(tp, &cs, "mask", "", "", DTYPE_SHORT, 1);
    c_tbcdef1(tp, &cb, "good", "", "", DTYPE_BOOL, 1);
    // A negative type is a string column of that many characters, here 8.
    c_tbcdef1(tp, &ct, "name", "", "%-8s", -8, 1);
    if (arrays) {
        c_tbcdef1(tp, &ca, "sky", "", "", DTYPE_REAL, 3);
        c_tbcdef1(tp, &cn, "tags", "", "", -6, 2);
        c_tbcdef1(tp, &cl, "note", "", "", -300, 1);
    }
    check("define");
    c_tbtcre(tp);
    check("create");
    for (int r = 1; r <= nrows; ++r) {
        c_tbepti(tp, ci, r, r);
        // The flux of row 2 is left unwritten, so tables of two or more rows contain a cell that
        // was not set.
        if (r != 2)
            c_tbeptd(tp, cd, r, r * 0.25);
        c_tbeptr(tp, cr, r, static_cast<float>(1000 + r));
        // Gives -1, 0 and 1 in the first three rows, so both signs and zero occur.
        c_tbepts(tp, cs, r, static_cast<short>(r - 2));
        c_tbeptb(tp, cb, r, r % 2);
        c_tbeptt(tp, ct, r, r == 3 ? "two words" : "abc");
        if (arrays) {
            const float sky[3] = {1.0f * r, 2.0f * r, 3.0f};
            c_tbaptr(tp, ca, r, sky, 1, 3);
            std::string a = "t" + std::to_string(r), b = "u";
            // The library takes an array of char pointers, so the two strings must stay alive
            // until the call returns. The width 6 matches the column's type -6.
            char* const tags[2] = {a.data(), b.data()};
            c_tbaptt(tp, cn, r, tags, 6, 1, 2);
            // Row r holds 100 * r copies of one letter: 100 times b, 200 times c, 300 times d. Row
            // 3 fills the 300-character column exactly; a fourth row would be longer than the
            // column.
            c_tbeptt(tp, cl, r, std::string(static_cast<size_t>(100 * r), static_cast<char>('a' + r)).c_str());
        }
    }
    // The last row's real and short undefined, as a null cell reads.
    if (nrows > 0) {
        // Must come after the loop, which has written these cells already. An empty table has no
        // last row, hence the test on nrows.
        const IRAFPointer undef[2] = {cr, cs};
        c_tbrudf(tp, undef, 2, nrows);
    }
    if (params) {
        c_tbhadt(tp, "OBJECT", "seed table");
        c_tbhadi(tp, "NCOMBINE", 3);
        c_tbhadd(tp, "EXPTIME", 12.5);
        c_tbhadb(tp, "FLAT", 1);
        c_tbhadr(tp, "GAIN", 2.5f);
    }
    check("write");
    c_tbtclo(tp);
    check("close");
}


// Arrays of every type beside scalars of every type, 24 columns in all,
// with the allocations of rows, columns and header parameters exactly
// full (nothing left to grow into).
void make_wide(const std::string& path, int kind, bool arrays)
{
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    check("open wide");
    if (kind != 0)
        c_tbpset(tp, TPAR_TABLE_TYPE, kind);
    // These three numbers have to match what is written below: three rows, 24 columns, and the
    // four header parameters added at the end. One more parameter would need a larger kPars for
    // the table to stay exactly full.
    constexpr int kRows = 3;
    constexpr int kCols = 24;
    constexpr int kPars = 4;
    c_tbpset(tp, TPAR_ALLOC_ROWS, kRows);
    c_tbpset(tp, TPAR_ALLOC_COLS, kCols);
    c_tbpset(tp, TPAR_MAXPAR, kPars);
    static const int kTypes[] = {DTYPE_DOUBLE, DTYPE_REAL, DTYPE_INT, DTYPE_SHORT, DTYPE_BOOL, -5};
    std::vector<IRAFPointer> cps;
    std::vector<int> types, lens;
    for (int c = 0; c < kCols; ++c) {
        const int type = kTypes[c % 6];
        // Columns come in groups of six, one per type. With arrays set, the second and fourth
        // groups get 2, 3 or 4 elements by c % 3: column 6 has 2, column 7 has 3, column 8 has 4.
        // The first and third groups stay scalar.
        const int nelem = arrays && (c / 6) % 2 == 1 ? 2 + c % 3 : 1;
        IRAFPointer cp = 0;
        c_tbcdef1(tp, &cp, ("w" + std::to_string(c + 1)).c_str(), "", "", type, nelem);
        cps.push_back(cp);
        types.push_back(type);
        lens.push_back(nelem);
    }
    check("define wide");
    c_tbtcre(tp);
    check("create wide");
    for (int r = 1; r <= kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const IRAFPointer cp = cps[static_cast<size_t>(c)];
            // Elements are written one at a time through the array calls, with first element e and
            // count 1; a scalar column takes the same path with a length of 1.
            for (int e = 1; e <= lens[static_cast<size_t>(c)]; ++e) {
                // Tells row and element apart and stays between 11 and 34, the range the factors
                // below are chosen against.
                const int v = r * 10 + e;
                switch (types[static_cast<size_t>(c)]) {
                // About -5e201 at the extreme, which a double holds and a float cannot.
                case DTYPE_DOUBLE: { const double d = -v * 1.5e200; c_tbaptd(tp, cp, r, &d, e, 1); break; }
                // At most 34 * 7.5e35 = 2.55e37, below the largest float of about 3.4e38.
                case DTYPE_REAL: { const float f = static_cast<float>(v) * 7.5e35f; c_tbaptr(tp, cp, r, &f, e, 1); break; }
                // At most 34 * 40000000 = 1360000000, still within a 32-bit int. A larger factor
                // or more rows could overflow.
                case DTYPE_INT: { const int i = v * 40000000; c_tbapti(tp, cp, r, &i, e, 1); break; }
                // The largest magnitude is 34 * 900 = 30600, within the 32767 of a short.
                case DTYPE_SHORT: { const short h = static_cast<short>(-v * 900); c_tbapts(tp, cp, r, &h, e, 1); break; }
                case DTYPE_BOOL: { const Bool b = (v & 1); c_tbaptb(tp, cp, r, &b, e, 1); break; }
                default: {
                    // Five characters, the full width of the -5 column: a letter, both kinds of
                    // quote, a hash sign, and a letter for the row, b in row 1.
                    std::string text = std::string("a'\"#") + static_cast<char>('a' + r);
                    char* one[1] = {text.data()};
                    c_tbaptt(tp, cp, r, one, 5, e, 1);
                }
                }
            }
        }
    c_tbhadt(tp, "OBJECT", "full");
    c_tbhadi(tp, "NCOMBINE", 3);
    c_tbhadd(tp, "EXPTIME", 12.5);
    c_tbhadb(tp, "FLAT", 1);
    check("write wide");
    c_tbtclo(tp);
    check("close wide");
}

// FITS files written by CFITSIO itself, with what the library does not
// write: TNULL, logical and string arrays with TDIM, an ASCII table, an
// image extension, CONTINUE and HIERARCH cards, and six extensions.
void make_cfitsio(const std::string& path)
{
    fitsfile* f = nullptr;
    // CFITSIO calls do nothing once status holds an error, so the whole sequence passes the same
    // variable along and one test at the end covers it.
    int status = 0;
    // fits_create_file refuses to replace an existing file, so an old one is removed first.
    std::remove(path.c_str());
    fits_create_file(&f, path.c_str(), &status);
    // Zero axes give a primary header without data, which must precede the extensions.
    fits_create_img(f, 8, 0, nullptr, &status);
    // 1: a binary table with TNULL, a logical array and a string array.
    {
        char* ttype[] = {const_cast<char*>("id"), const_cast<char*>("flags"), const_cast<char*>("names"),
                         const_cast<char*>("flux")};
        char* tform[] = {const_cast<char*>("1J"), const_cast<char*>("6L"), const_cast<char*>("12A"),
                         const_cast<char*>("1E")};
        char* tunit[] = {const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>(""),
                         const_cast<char*>("jy")};
        fits_create_tbl(f, BINARY_TBL, 3, 4, ttype, tform, tunit, "EVENTS", &status);
        long tnull = -99;
        fits_write_key(f, TLONG, "TNULL1", &tnull, "null", &status);
        // The products of the dimensions match the column formats: 2 * 3 = 6 logicals for 6L, and
        // 4 characters * 3 strings = 12 for 12A.
        long dims[] = {2, 3};
        fits_write_tdim(f, 2, 2, dims, &status);
        long sdims[] = {4, 3};
        fits_write_tdim(f, 3, 2, sdims, &status);
        fits_set_btblnull(f, 1, tnull, &status);
        for (long r = 1; r <= 3; ++r) {
            // Row 2 stores -99 itself, the value named by TNULL1, so it reads as null; rows 1 and
            // 3 store 7 and 21.
            long id = r == 2 ? tnull : r * 7;
            fits_write_col(f, TLONG, 1, r, 1, 1, &id, &status);
            char flags[6] = {1, 0, static_cast<char>(r & 1), 1, 0, 1};
            fits_write_col(f, TLOGICAL, 2, r, 1, 6, flags, &status);
            char a[] = "ab", b[] = "c d", c[] = "e'f";
            char* names[] = {a, b, c};
            fits_write_col(f, TSTRING, 3, r, 1, 3, names, &status);
            float flux = 1.5f * static_cast<float>(r);
            fits_write_col(f, TFLOAT, 4, r, 1, 1, &flux, &status);
        }
        // The text is longer than one 80-character card can hold, so CFITSIO continues it on
        // CONTINUE cards. The call after it adds the keyword that announces this convention.
        fits_write_key_longstr(f, "LONGSTR",
                               "a value continued over cards: every word of it must come back in the same "
                               "order, with nothing lost at a card's end and nothing added",
                               "long", &status);
        fits_write_key_longwarn(f, &status);
        double v = 3.25;
        // The HIERARCH prefix allows a keyword of several words, longer than the usual 8
        // characters.
        fits_write_key(f, TDOUBLE, "HIERARCH ESO DET CHIP TEMP", &v, "hierarch", &status);
        fits_write_key(f, TDOUBLE, "EXPTIME", &v, "", &status);
        // fits_write_key appends without looking for an existing card, so both EXPTIME cards
        // remain; fits_update_key would have replaced the first.
        fits_write_key(f, TDOUBLE, "EXPTIME", &v, "a duplicated keyword", &status);
    }
    // 2: an ASCII table.
    {
        char* ttype[] = {const_cast<char*>("n"), const_cast<char*>("x"), const_cast<char*>("s")};
        char* tform[] = {const_cast<char*>("I6"), const_cast<char*>("E12.4"), const_cast<char*>("A8")};
        fits_create_tbl(f, ASCII_TBL, 2, 3, ttype, tform, nullptr, "ASCII", &status);
        for (long r = 1; r <= 2; ++r) {
            long n = r * 11;
            double x = r * 0.125;
            char word[] = "word";
            char* s[] = {word};
            fits_write_col(f, TLONG, 1, r, 1, 1, &n, &status);
            fits_write_col(f, TDOUBLE, 2, r, 1, 1, &x, &status);
            fits_write_col(f, TSTRING, 3, r, 1, 1, s, &status);
        }
    }
    // 3: an image extension.
    {
        // 3 by 2 pixels, so the six values of pix fill the image.
        long naxes[] = {3, 2};
        fits_create_img(f, SHORT_IMG, 2, naxes, &status);
        short pix[6] = {1, 2, 3, 4, 5, 6};
        fits_write_img(f, TSHORT, 1, 6, pix, &status);
        // fits_create_img takes no extension name, unlike fits_create_tbl, so the name is written
        // as a keyword.
        fits_write_key(f, TSTRING, "EXTNAME", const_cast<char*>("IMG"), "", &status);
    }
    // 4-6: small binary tables, the file then has six extensions.
    for (int k = 4; k <= 6; ++k) {
        char* ttype[] = {const_cast<char*>("v")};
        char* tform[] = {const_cast<char*>("1D")};
        // The names T4, T5 and T6 and the single value k both follow the extension's number, so a
        // reader can tell which one it got.
        const std::string name = "T" + std::to_string(k);
        fits_create_tbl(f, BINARY_TBL, 1, 1, ttype, tform, nullptr, name.c_str(), &status);
        double v = k;
        fits_write_col(f, TDOUBLE, 1, 1, 1, 1, &v, &status);
    }
    fits_close_file(f, &status);
    // Tested after the close, so that an error while the last buffers are flushed counts too.
    if (status != 0) {
        std::fprintf(stderr, "seedgen: CFITSIO status %d\n", status);
        std::exit(1);
    }
}

void wide_seeds(const fs::path& scratch)
{
    const fs::path row = scratch / "w.tab";
    make_wide(row, TKIND_ROW_ORDERED, true);
    put_scripted("rowfile", "wide-full.tab", row, 48);
    const fs::path col = scratch / "wc.tab";
    // Passes false for arrays, so all 24 columns are scalars in the column-ordered table.
    make_wide(col, TKIND_COLUMN_ORDERED, false);
    put_scripted("colfile", "wide-full.tab", col, 48);
    const fs::path fits = scratch / "w.fits";
    // Kind 0 leaves the choice of format to the file name, here one ending in .fits.
    make_wide(fits, 0, true);
    put_scripted("fits", "wide.fits", fits, 64);
    const fs::path cf = scratch / "cfitsio.fits";
    make_cfitsio(cf);
    put_scripted("fits", "cfitsio.fits", cf, 64);
    // Text tables as other programs write them: typed column lines, CRLF
    // line ends, tabs between words, quoted strings with blanks and quotes.
    put("text", "crlf.txt",
        "#k TELESCOP = HST\r\n#c wave d %10.2f angstrom\r\n#c name ch*12 %-12s\r\n#c n i %6d\r\n"
        "1000.0 \"a b\" 1\r\n2000.5 'it''s' -2\r\n");
    // One tab is inside a quoted string and the second row begins with a tab, so tabs occur both
    // as separators and as data.
    put("text", "tabs.txt",
        "#c x r %8.3f\n#c flag b\n#c s ch*10\n#c big d %25.16g\n1.5\tyes\t\"tab\there\"\t1e300\n"
        "\t-2.25\tno\t'q \"w\"'\t-0\n");
    // No column lines here. A hash sign appears once inside quotes and once before a real comment,
    // and the second row holds an escaped quote.
    put("text", "quoted.txt",
        "\"a b\" 'c d' 1\n\"x\\\"y\" 'z' 2\n\"#not a comment\" w 3 # a comment\n");
}

void binary_seeds(const fs::path& scratch)
{
    struct {
        const char* name;
        int rows;
        bool arrays;
        bool params;
    } const shapes[] = {{"empty", 0, false, false}, {"one", 1, false, true}, {"three", 3, true, true},
                        {"many", 20, false, true}};
    // Every shape is made in both binary kinds and every table gives four seeds, the plain file
    // and three scripted ones: 4 * 2 * 4 = 32 files.
    for (const auto& s : shapes) {
        const fs::path row = scratch / (std::string("r-") + s.name + ".tab");
        make_table(row, TKIND_ROW_ORDERED, s.rows, s.arrays, s.params);
        put_scripted("rowfile", std::string(s.name) + ".tab", row, 48);
        const fs::path col = scratch / (std::string("c-") + s.name + ".tab");
        make_table(col, TKIND_COLUMN_ORDERED, s.rows, false, s.params);  // no arrays in this kind
        put_scripted("colfile", std::string(s.name) + ".tab", col, 48);
    }
    const fs::path fits = scratch / "t.fits";
    make_table(fits, 0, 3, true, true);
    put_scripted("fits", "three.fits", fits, 64);
    const fs::path fits0 = scratch / "e.fits";
    make_table(fits0, 0, 0, false, false);
    put_scripted("fits", "empty.fits", fits0, 64);
    // Several extensions, by name.
    const fs::path multi = scratch / "m.fits";
    // The three calls name the same file with different extensions in brackets, and the file is
    // read as a seed after the last of them has closed it.
    make_table(multi.string() + "[ONE]", 0, 2, false, true);
    make_table(multi.string() + "[EVENTS]", 0, 3, true, false);
    make_table(multi.string() + "[THREE]", 0, 1, false, true);
    put_scripted("fits", "multi.fits", multi, 64);
    const fs::path raw = scratch / "raw.fits";
    {
        // The braces close the stream before put_scripted reads the file; with the stream still
        // open, bytes could be left in its buffer.
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        const std::string bytes = raw_fits();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Scripts 0 and 1 write a value an unsigned 32-bit column reads back
    // as null: kept under fuzz/pending/fits/ until that is mended.
    put_scripted("fits", "scaled.fits", raw, 64, 2);
    const fs::path text = scratch / "t.txt";
    make_table(text, TKIND_TEXT, 3, false, true);
    // Stored without binary trailers, because raw bytes at the end would become part of the text;
    // the loop below adds scripts in a form a text table can carry.
    put_file("text", "written.txt", text);
    // Text seeds end in a comment line: the script the target reads there.
    for (int v = 0; v < 3; ++v) {
        std::string line = "# ";
        for (char c : script(v, 29))
            line += static_cast<char>(' ' + (static_cast<unsigned char>(c) % 94));
        // The added line is 32 bytes: the hash sign and blank, 29 script characters and the line
        // break.
        put("text", "written.txt.s" + std::to_string(v), slurp(text) + line + "\n");
    }
}

// These inputs are written out by hand and need neither the table library nor the scratch
// directory. The first argument of put selects the target's directory, so names such as plain or
// not can occur under several targets.
void text_seeds()
{
    put("text", "plain.txt", "# wavelength and two throughputs\n1000.0 0.5 0.25\n2000.0 0.6 INDEF\n");
    put("text", "coldefs.txt",
        "#k TELESCOP = HST\n#k EXPTIME = 12.5 seconds\n#c WAVELENGTH d %10.2f angstroms\n#c thru r\n"
        "#c n i %5d\n#c name ch*8\n#c ok b\n1000.0 0.5 1 \"a b\" yes\n2000.0 INDEF 2 x no\n");
    put("text", "strings.txt", "'a b' 1 \"c\"\nxyz 2 'q'\n");

    // An empty text makes a seed file of zero bytes, the input without any bracketed selector.
    put("tablename", "plain", "");
    put("tablename", "rowsel", "[r:num=2:5]");
    put("tablename", "colsel", "[c:num,flux]");
    put("tablename", "both", "[r:row=(1:3,7)][c:!sky]");
    put("tablename", "ext", "[1]");
    put("tablename", "section", "[c:sky(2:4:2)]");
    put("tablename", "overwrite", "[1,overwrite]");
    put("tablename", "extname", "[EVENTS]");
    put("tablename", "extver", "[extname=NEW,extver=2]");
    put("tablename", "overwrite-named", "[B,overwrite=yes]");
    put("tablename", "new-selected", "[NEW][r:n=1]");

    put("rowsel", "range", "num = 2:5");
    put("rowsel", "list", "num = (1, 3:4, 9:)");
    put("rowsel", "row", "row = 10:; flux = 1:100");
    put("rowsel", "not", "!good");
    put("rowsel", "string", "name = 'alpha', wave = :5000");
    put("rowsel", "bits", "mask = %6");
    put("rowsel", "or", "num = 1 || num = 3");
    put("rowsel", "nested", "(num = 1:4) && !(flux = 3)");
    put("rowsel", "wild", "name = a*");

    put("colsel", "names", "num, flux");
    put("colsel", "wild", "n*,?ave");
    put("colsel", "not", "!sky");
    put("colsel", "quoted", "\"num\" 'flux'");
    put("colsel", "section", "sky(1:4:2)");
    put("colsel", "star", "*");
    put("colsel", "class", "[fn]*");

    put("dates", "dash", "jan-01-2001");
    // 2000 was a leap year, so this is a valid date at the edge of the calendar rules.
    put("dates", "dashtime", "feb-29-2000-12:30:15");
    put("dates", "slash", "15/06/1998");
    put("dates", "velm", "20001231:235959");
    put("dates", "sybase", "Jan 1 2000 12:00:00 pm");
    put("dates", "sybaseshort", "Dec 31 2099");

    put("query", "simple", "select * from lumsim_file where useafter < ^\n\"Jan 1 2000\"\n");
    put("query", "list", "select {^[, ]} from t\nx\na\nb\nc\n");
    put("query", "nested", "a {^ {^[ or ]}[ and ]} ^\\{\\}\nv\np\nq\n");
    // The doubled backslash is C++ escaping; the seed itself holds a single backslash before the
    // dot.
    put("query", "escape", "where name like \"%\\.FITS\" and x = ^\nvalue\n");

    put("loadfile", "simple",
        "TITLE = example\nINSTRUME = wfpc2\nENDHEADER\nNAME = alpha\nVALUE = 1\nENDROW\n"
        "NAME = beta\nVALUE = 2\nENDROW\nENDFILE\n");
    put("loadfile", "comment",
        "# header comment\nENDHEADER\nCOMMENT = first\nsecond line\n\nENDROW\nENDFILE\n\n");
    // Includes an empty value, a value with two blanks in a row and a last row with fewer keywords
    // than the ones before.
    put("loadfile", "long",
        "TITLE = a title long enough to come near the end of a line of the file, but no further\n"
        "ENDHEADER\nNAME = alpha\nVALUE = 1.5e300\nNOTE = two  blanks\nENDROW\nNAME =\nVALUE = -0\nENDROW\n"
        "NAME = gamma\nENDROW\nENDFILE\n");
    // The rows differ in their keywords, the second one having no X, and the end mark is in lower
    // case.
    put("loadfile", "sparse", "A = 1\nENDHEADER\nX = 1\nY = 2\nENDROW\nY = 3\nENDROW\nendfile\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seedgen <corpus directory>\n");
        return 2;
    }
    top = argv[1];
    // The run-time is started before the first table call, which comes in binary_seeds.
    hrt_startup();
    // An array rather than a pointer to a literal, because mkdtemp writes the directory's final
    // name over the X's.
    char tmpl[] = "/tmp/gantrel-seedsXXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        return 1;
    binary_seeds(tmpl);
    wide_seeds(tmpl);
    text_seeds();
    // The scratch tables can go now, since their bytes have already been copied into the corpus
    // under top.
    fs::remove_all(tmpl);
    return 0;
}
