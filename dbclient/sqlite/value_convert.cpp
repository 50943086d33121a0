/*
 * Converts SQLite values into server values and those into the caller's bound variables. Numbers
 * pass through one intermediate form, which keeps integers exact, and are range-checked when they
 * are narrowed to the destination. Dates pass through DateParts and DBDATETIME, while the
 * remaining types are handled as runs of bytes that are cut or padded to the bind length. Failures
 * come back as library error numbers. Null values are kept apart in a table indexed by bind type,
 * filled by set_null_value and read by write_null.
 */
#include "dbclient/sqlite/value_convert.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dbclient/sqlite/server_date.h"

namespace dbc::sqlite {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 may be,
  // hence the cast.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// substr stops at the end of s, so a string shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_char_type(int t) { return t == SYBCHAR || t == SYBVARCHAR || t == SYBTEXT; }
bool is_int_type(int t) { return t == SYBINT1 || t == SYBINT2 || t == SYBINT4; }
bool is_float_type(int t) { return t == SYBREAL || t == SYBFLT8; }
bool is_numeric_type(int t) { return is_int_type(t) || is_float_type(t); }

// A number on its way between types: integers stay exact.
struct Num {
  bool is_int = true;
  std::int64_t i = 0;  // when is_int
  double d = 0;        // otherwise
};

// Tries an integer first and a float second, after stripping surrounding white space. "1.5" stops
// the integer parser at the dot and becomes the float 1.5, while "12x" stops both and is a syntax
// error. out is set only on success.
int parse_number(std::string_view text, Num& out) {
  std::string s(text);
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  s = s.substr(b, e - b);
  if (s.empty()) return kErrSyntax;
  // The C parsers set errno on failure but do not clear it on success, so a stale ERANGE would
  // look like an overflow.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end == '\0') {
    // A whole number too large for 64 bits is an overflow; it is not retried as a float, which
    // would lose digits without notice.
    if (errno == ERANGE) return kErrOverflow;
    out = Num{true, v, 0};
    return 0;
  }
  errno = 0;
  double d = std::strtod(s.c_str(), &end);
  if (*end != '\0' || std::isnan(d)) return kErrSyntax;
  // strtod may also report ERANGE for a result too close to zero. Only an infinite result counts
  // as overflow, so tiny values are accepted.
  if (errno == ERANGE && std::isinf(d)) return kErrOverflow;
  out = Num{false, 0, d};
  return 0;
}

template <class T>
T load(const BYTE* p) {
  T v;
  // Copying bytes avoids any demand on alignment, since src may point anywhere in a row's data.
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void store(T v, BYTE* p) {
  // The caller's variable is reached through a byte pointer, so it is copied to for the same
  // reason.
  std::memcpy(p, &v, sizeof v);
}

// Reads a server value as a number. Fixed types take their width from srctype and ignore srclen,
// so src must hold that many bytes; character types parse srclen bytes. Dates and binary values
// have no numeric form.
int server_number(int srctype, const BYTE* src, int srclen, Num& out) {
  switch (srctype) {
    // The one-byte integer is unsigned, with a range of 0 to 255.
    case SYBINT1: out = Num{true, src[0], 0}; return 0;
    case SYBINT2: out = Num{true, load<std::int16_t>(src), 0}; return 0;
    case SYBINT4: out = Num{true, load<std::int32_t>(src), 0}; return 0;
    case SYBREAL: out = Num{false, 0, load<float>(src)}; return 0;
    case SYBFLT8: out = Num{false, 0, load<double>(src)}; return 0;
    default: break;
  }
  if (is_char_type(srctype)) {
    return parse_number(std::string_view(reinterpret_cast<const char*>(src), srclen), out);
  }
  return kErrNoConversion;
}

// Integer of type T from a number: floats are truncated toward zero, as
// DB-Library's conversion does; values outside T's range are an overflow.
template <class T>
int to_int(const Num& n, T& out) {
  using L = std::numeric_limits<T>;
  // Integers are compared as 64-bit values and never pass through double, which cannot hold each
  // of them exactly.
  if (n.is_int) {
    if (n.i < static_cast<std::int64_t>(L::min()) || n.i > static_cast<std::int64_t>(L::max())) {
      return kErrOverflow;
    }
    out = static_cast<T>(n.i);
    return 0;
  }
  // Infinity and NaN have no integer value, and casting them would be undefined.
  if (!std::isfinite(n.d)) return kErrOverflow;
  // Truncation comes before the range test, so 32767.9 still fits a 2-byte integer as 32767, while
  // 32768.0 does not.
  const double t = std::trunc(n.d);
  if (t < static_cast<double>(L::min()) || t > static_cast<double>(L::max())) return kErrOverflow;
  out = static_cast<T>(t);
  return 0;
}

template <class T>
int to_float(const Num& n, T& out) {
  const double v = n.is_int ? static_cast<double>(n.i) : n.d;
  // Only finite values are tested: infinity and NaN exist in both float types and pass through,
  // whereas a finite double beyond float's range is reported.
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
    return kErrOverflow;
  }
  out = static_cast<T>(v);
  return 0;
}

// One kernel for every fixed-width numeric destination.
template <class T>
int number_to(const Num& n, BYTE* dst) {
  T v{};
  int rc = 0;
  // The branch is chosen at compile time, so each destination type instantiates just the helper
  // that suits it.
  if constexpr (std::is_integral_v<T>) {
    rc = to_int(n, v);
  } else {
    rc = to_float(n, v);
  }
  // After an overflow the destination keeps its old contents.
  if (rc == 0) store(v, dst);
  return rc;
}

// Writes a number in the native width of a server type. The buffer fits the widest case, 8 bytes,
// and out is assigned only when the conversion succeeded.
int server_numeric_store(int type, const Num& n, std::string& out) {
  BYTE buf[8];
  int rc = kErrNoConversion;
  std::size_t size = 0;
  switch (type) {
    case SYBINT1: {
      std::uint8_t v = 0;
      rc = to_int(n, v);
      if (rc == 0) buf[0] = v;
      size = 1;
      break;
    }
    case SYBINT2: rc = number_to<std::int16_t>(n, buf); size = 2; break;
    case SYBINT4: rc = number_to<std::int32_t>(n, buf); size = 4; break;
    case SYBREAL: rc = number_to<float>(n, buf); size = 4; break;
    case SYBFLT8: rc = number_to<double>(n, buf); size = 8; break;
    default: break;
  }
  if (rc == 0) out.assign(reinterpret_cast<char*>(buf), size);
  return rc;
}

std::string number_text(const Num& n, int type) {
  char buf[64];
  if (n.is_int) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.i));
  } else {
    // The digits match what each type can hold. A REAL of 0.1 prints as 0.1 with 7 digits, but
    // with 15 it would show its rounding error as 0.100000001490116.
    std::snprintf(buf, sizeof buf, "%.*g", type == SYBREAL ? 7 : 15, n.d);
  }
  return buf;
}

// Writes exactly width bytes: "ab" in a width of 5 becomes ab and three pad bytes, and a longer
// value is cut. Reporting the cut is left to the caller.
void write_padded(BYTE* dst, std::size_t width, std::string_view v, BYTE pad) {
  const std::size_t n = v.size() < width ? v.size() : width;
  // An empty view may hold a null pointer, which memcpy must not be given even for a length of
  // zero.
  if (n) std::memcpy(dst, v.data(), n);
  if (width > n) std::memset(dst + n, pad, width - n);
}

// Writes up to varlen characters plus a terminator, so the variable needs varlen + 1 bytes. A
// varlen of zero or less still writes the terminator.
void write_string(BYTE* dst, DBINT varlen, std::string_view v) {
  const std::size_t cap = varlen > 0 ? static_cast<std::size_t>(varlen) : 0;
  const std::size_t n = v.size() < cap ? v.size() : cap;
  if (n) std::memcpy(dst, v.data(), n);
  dst[n] = '\0';
}

// Shared by the padding and the overflow test in convert_to_bind, so both work with the same
// width.
std::size_t char_width(DBINT varlen) { return varlen > 0 ? static_cast<std::size_t>(varlen) : 1; }

// Size of the variable for binds whose type fixes it. Zero marks the variable-length binds, and
// callers branch on that.
std::size_t fixed_bind_size(int bindtype) {
  switch (bindtype) {
    case DBC_SHORTBIND: return 2;
    case DBC_INTBIND: return 4;
    case DBC_REALBIND: return 4;
    case DBC_FLT8BIND: return 8;
    case DBC_DATEBIND: return sizeof(DBDATETIME);
    default: return 0;
  }
}

}  // namespace

// Matches by prefix, so lengths and longer spellings need no parsing: "varchar(64)" is found by
// varchar and "INTEGER" by int.
int server_type_of_decl(std::string_view decl_in) {
  const std::string d = lower(decl_in);
  if (d.empty()) return 0;
  // "date" also covers datetime; "timestamp" is what SQLite schemas call a
  // date-time column (the server's own timestamp, a row version, can never
  // be given a value, so a stored one is a date).
  if (starts_with(d, "date") || starts_with(d, "smalldatetime") || starts_with(d, "timestamp")) {
    return SYBDATETIME;
  }
  if (starts_with(d, "tinyint") || starts_with(d, "bit")) return SYBINT1;
  if (starts_with(d, "smallint")) return SYBINT2;
  // bigint shares the 4-byte type, so a stored value beyond the 32-bit range ends in kErrOverflow
  // in to_server_value.
  if (starts_with(d, "int") || starts_with(d, "bigint")) return SYBINT4;
  if (starts_with(d, "real")) return SYBREAL;
  // Exact decimals and money are carried as 8-byte floats, which give about 15 significant digits.
  if (starts_with(d, "float") || starts_with(d, "double") || starts_with(d, "numeric") ||
      starts_with(d, "decimal") || starts_with(d, "money") || starts_with(d, "smallmoney")) {
    return SYBFLT8;
  }
  if (starts_with(d, "varchar") || starts_with(d, "nvarchar") || starts_with(d, "sysname")) {
    return SYBVARCHAR;
  }
  if (starts_with(d, "char") || starts_with(d, "nchar")) return SYBCHAR;
  if (starts_with(d, "text") || starts_with(d, "ntext")) return SYBTEXT;
  if (starts_with(d, "image")) return SYBIMAGE;
  if (starts_with(d, "binary") || starts_with(d, "varbinary")) {
    return SYBBINARY;
  }
  return 0;
}

// Judges by a single value, so rows of one undeclared column can give different answers. A null
// tells nothing and falls back to VARCHAR.
int server_type_of_value(const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::integer: return SYBINT4;
    case SqlValue::real: return SYBFLT8;
    case SqlValue::blob: return SYBBINARY;
    case SqlValue::text: {
      DateParts d;
      return parse_iso_date(v.s, d) ? SYBDATETIME : SYBVARCHAR;
    }
    case SqlValue::null: break;
  }
  return SYBVARCHAR;
}

std::size_t server_value_size(int type) {
  switch (type) {
    case SYBINT1: return 1;
    case SYBINT2: return 2;
    case SYBINT4: case SYBREAL: return 4;
    case SYBFLT8: return 8;
    case SYBDATETIME: return sizeof(DBDATETIME);
    default: return 0;
  }
}

// Has to name the same types for which server_value_size returns a size other than zero.
bool is_fixed_server_type(int type) { return is_numeric_type(type) || type == SYBDATETIME; }

// Dispatches on the column's type first and the value's own kind second. out is cleared at the
// start and filled only on success, so it is empty after any failure. It is also empty for a null
// and for an empty string, which callers have to tell apart by v.kind.
int to_server_value(const SqlValue& v, int type, long textsize, std::string& out) {
  out.clear();
  if (v.kind == SqlValue::null) return 0;
  if (is_numeric_type(type)) {
    Num n;
    int rc = 0;
    if (v.kind == SqlValue::integer) {
      n = Num{true, v.i, 0};
    } else if (v.kind == SqlValue::real) {
      n = Num{false, 0, v.d};
    } else if (v.kind == SqlValue::text) {
      rc = parse_number(v.s, n);
    } else {
      rc = kErrNoConversion;
    }
    return rc ? rc : server_numeric_store(type, n, out);
  }
  if (type == SYBDATETIME) {
    // Numbers are not interpreted as dates; a date column takes text alone.
    if (v.kind != SqlValue::text) return kErrNoConversion;
    DateParts d;
    // The ISO form is tried first and the server's own notation second; failing both is a syntax
    // error.
    if (!parse_iso_date(v.s, d) && !parse_server_date(v.s, d)) return kErrSyntax;
    const DBDATETIME dt = to_dbdatetime(d);
    // The structure is stored as raw bytes, which convert_to_bind and server_value_text load back
    // as a DBDATETIME.
    out.assign(reinterpret_cast<const char*>(&dt), sizeof dt);
    return 0;
  }
  // Characters and bytes.
  if (v.kind == SqlValue::integer) {
    out = number_text(Num{true, v.i, 0}, SYBFLT8);
  } else if (v.kind == SqlValue::real) {
    // The type passed here only selects 15 digits, because an SQLite real is a double.
    out = number_text(Num{false, 0, v.d}, SYBFLT8);
  } else {
    out.assign(v.s.data(), v.s.size());
  }
  // A negative text size means no limit, while 0 cuts the value to nothing. The cut counts bytes
  // and is not an error: "abcdef" at 4 becomes "abcd".
  if ((type == SYBTEXT || type == SYBIMAGE) && textsize >= 0 &&
      out.size() > static_cast<std::size_t>(textsize)) {
    out.resize(static_cast<std::size_t>(textsize));
  }
  return 0;
}

// The texts of FreeTDS's DB-Library, so that both clients read alike.
const char* conversion_text(int err) {
  switch (err) {
    case kErrOverflow: return "Data conversion resulted in overflow";
    case kErrSyntax: return "Attempt to convert data stopped by syntax error in source field";
    default: return "Requested data conversion does not exist";
  }
}

const char* server_type_name(int type) {
  switch (type) {
    case SYBINT1: return "TINYINT";
    case SYBINT2: return "SMALLINT";
    case SYBINT4: return "INT";
    case SYBREAL: return "REAL";
    case SYBFLT8: return "FLOAT";
    case SYBDATETIME: return "DATETIME";
    case SYBCHAR: return "CHAR";
    case SYBTEXT: return "TEXT";
    case SYBIMAGE: return "IMAGE";
    case SYBBINARY: return "BINARY";
    // Also the answer for a type number not listed above.
    default: return "VARCHAR";
  }
}

// Guards the arrays in NullValues, which are indexed by bind type and have 19 entries. A type
// added here needs a number below 19 or larger arrays.
bool is_bind_type(int t) {
  switch (t) {
    case DBC_SHORTBIND: case DBC_INTBIND: case DBC_CHARBIND: case DBC_TEXTBIND:
    case DBC_BINARYBIND: case DBC_DATEBIND: case DBC_FLT8BIND: case DBC_STRINGBIND:
    case DBC_REALBIND:
      return true;
    default:
      return false;
  }
}

// Judges types, not values: a character column may be bound to an integer, yet a row holding "12x"
// still fails in convert_to_bind. The rules must match the source types accepted there.
bool will_convert(int srctype, int bindtype) {
  if (!is_bind_type(bindtype)) return false;
  switch (bindtype) {
    case DBC_SHORTBIND: case DBC_INTBIND: case DBC_REALBIND: case DBC_FLT8BIND:
      return is_numeric_type(srctype) || is_char_type(srctype);
    case DBC_DATEBIND:
      return srctype == SYBDATETIME || is_char_type(srctype);
    default:
      return true;  // characters and bytes take every value
  }
}

// Checks everything before it touches nulls, so a refused call leaves the earlier null value in
// force.
int set_null_value(NullValues& nulls, int bindtype, int bindlen, const BYTE* bindval) {
  if (!is_bind_type(bindtype)) return kErrBindType;
  if (!bindval) return kErrNullBindval;
  std::string v;
  // Fixed-size binds ignore bindlen and read their full size from bindval, so it must point to a
  // whole variable of that type.
  if (const std::size_t fixed = fixed_bind_size(bindtype)) {
    v.assign(reinterpret_cast<const char*>(bindval), fixed);
  } else if (bindtype == DBC_STRINGBIND) {
    v = reinterpret_cast<const char*>(bindval);
  } else if (bindtype == DBC_CHARBIND && bindlen <= 0) {
    v.assign(reinterpret_cast<const char*>(bindval), 1);
  } else {
    // Text and binary values, and char values with a positive length, need bindlen, as nothing
    // else marks their end. Zero is allowed and stores an empty value.
    if (bindlen < 0) return kErrNullLength;
    v.assign(reinterpret_cast<const char*>(bindval), static_cast<std::size_t>(bindlen));
  }
  nulls.by_type[bindtype] = std::move(v);
  // The flag is what makes write_null use the stored bytes instead of the default.
  nulls.set[bindtype] = true;
  return 0;
}

// Gives the full text without a length limit; convert_to_bind does the cutting afterwards.
int server_value_text(int srctype, const BYTE* src, int srclen, std::string& out) {
  if (is_char_type(srctype)) {
    out.assign(reinterpret_cast<const char*>(src), static_cast<std::size_t>(srclen));
    return 0;
  }
  if (srctype == SYBDATETIME) {
    out = format_default_date(from_dbdatetime(load<DBDATETIME>(src)));
    return 0;
  }
  if (is_numeric_type(srctype)) {
    Num n;
    const int rc = server_number(srctype, src, srclen, n);
    if (rc == 0) out = number_text(n, srctype);
    return rc;
  }
  // What is left is treated as bytes, two hex digits each with the high half first: the byte 31
  // becomes 1f.
  static constexpr char kHex[] = "0123456789abcdef";
  out.clear();
  for (int i = 0; i < srclen; ++i) {
    out += kHex[src[i] >> 4];
    out += kHex[src[i] & 15];
  }
  return 0;
}

// Numeric and date binds write nothing when they fail. Binary and character binds write what fits
// and report kErrOverflow, so a caller can still use the cut value.
int convert_to_bind(int srctype, const BYTE* src, int srclen, int bindtype, DBINT varlen,
                    BYTE* dst) {
  switch (bindtype) {
    case DBC_SHORTBIND: case DBC_INTBIND: case DBC_REALBIND: case DBC_FLT8BIND: {
      Num n;
      int rc = server_number(srctype, src, srclen, n);
      if (rc) return rc;
      switch (bindtype) {
        case DBC_SHORTBIND: return number_to<std::int16_t>(n, dst);
        case DBC_INTBIND: return number_to<std::int32_t>(n, dst);
        case DBC_REALBIND: return number_to<float>(n, dst);
        default: return number_to<double>(n, dst);
      }
    }
    case DBC_DATEBIND: {
      DBDATETIME dt{};
      if (srctype == SYBDATETIME) {
        dt = load<DBDATETIME>(src);
      } else if (is_char_type(srctype)) {
        DateParts d;
        if (!parse_server_date(std::string_view(reinterpret_cast<const char*>(src), srclen), d)) {
          return kErrSyntax;
        }
        dt = to_dbdatetime(d);
      } else {
        return kErrNoConversion;
      }
      store(dt, dst);
      return 0;
    }
    case DBC_BINARYBIND: {
      // Without a positive length nothing is written, and any value that is not empty counts as
      // overflow.
      const std::size_t width = varlen > 0 ? static_cast<std::size_t>(varlen) : 0;
      write_padded(dst, width, std::string_view(reinterpret_cast<const char*>(src), srclen), 0);
      return static_cast<std::size_t>(srclen) > width ? kErrOverflow : 0;
    }
    case DBC_CHARBIND: case DBC_TEXTBIND: case DBC_STRINGBIND: {
      std::string text;
      const int rc = server_value_text(srctype, src, srclen, text);
      if (rc) return rc;
      if (bindtype == DBC_STRINGBIND) {
        // The 0-terminated string bind drops trailing blanks.
        while (!text.empty() && text.back() == ' ') text.pop_back();
        write_string(dst, varlen, text);
        // The size is measured after the blanks are gone, so "abc  " with a varlen of 3 fits and
        // returns 0.
        return text.size() > static_cast<std::size_t>(varlen > 0 ? varlen : 0) ? kErrOverflow : 0;
      }
      write_padded(dst, char_width(varlen), text, ' ');
      // Trailing blanks count here, unlike for the string bind: "abc  " in a width of 3 is an
      // overflow.
      return text.size() > char_width(varlen) ? kErrOverflow : 0;
    }
    default:
      return kErrBindType;
  }
}

void write_null(const NullValues& nulls, int bindtype, DBINT varlen, BYTE* dst) {
  // The bind type is checked first because the array must not be indexed with an unknown number.
  const bool set = is_bind_type(bindtype) && nulls.set[bindtype];
  const std::string_view v = set ? std::string_view(nulls.by_type[bindtype]) : std::string_view();
  if (const std::size_t fixed = fixed_bind_size(bindtype)) {
    if (set) {
      // set_null_value stored exactly this many bytes for a fixed-size bind, so the copy stays
      // within the stored string.
      std::memcpy(dst, v.data(), fixed);
    } else {
      std::memset(dst, 0, fixed);
    }
    return;
  }
  // Without a stored null the view is empty, so these writers produce the defaults by themselves:
  // an empty string, zero bytes or blanks. A stored null that is too long is cut with no error, as
  // this function returns none.
  switch (bindtype) {
    case DBC_STRINGBIND: write_string(dst, varlen, v); break;
    case DBC_BINARYBIND:
      write_padded(dst, varlen > 0 ? static_cast<std::size_t>(varlen) : 0, v, 0);
      break;
    case DBC_CHARBIND: case DBC_TEXTBIND: write_padded(dst, char_width(varlen), v, ' '); break;
    default: break;
  }
}

}  // namespace dbc::sqlite
