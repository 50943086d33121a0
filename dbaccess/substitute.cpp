// Parameter substitution, lowering of the statement outside quotes, and the
// transaction count taken from the statement text.
#include <cctype>
#include <cstdio>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {

namespace {

// Turns a slot's statement text into its final form and tracks the transaction depth it implies.
// substitute_params copies query_buffer, putting a literal from value_text in place of each marked
// name outside quotes, then has tolower_query lower the rest and stores the result back.
// count_transactions walks a text with for_each_unquoted and keyword_counts and adjusts the slot's
// trans_depth. Its keywords are lower case, so the text has to be lowered before it is counted.
constexpr size_t kParamNameScan = 512;  // characters examined for a parameter name

bool name_char(char c) {
  // The cast matters because isalnum is undefined for negative char values.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

std::string value_text(const ParamEntry& p, bool padded) {
  char buf[64];
  if (p.is_null) return "NULL";
  switch (p.type) {
    case QORX_INT_TYPE: std::snprintf(buf, sizeof buf, "%d", p.value.i); return buf;
    case QORX_SHORT_TYPE: std::snprintf(buf, sizeof buf, "%d", int(p.value.s)); return buf;
    case QORX_DOUBLE_TYPE: std::snprintf(buf, sizeof buf, "%.15e", p.value.d); return buf;
    case QORX_FLOAT_TYPE: std::snprintf(buf, sizeof buf, "%e", double(p.value.f)); return buf;
    case QORX_CHAR_TYPE:
      // A quote stands for itself only when doubled.
      return sql_quoted(std::string(1, p.value.c));
    case QORX_BINARY_TYPE: {
      std::string out = "0x";
      // Unsigned bytes keep %02x at two digits; bytes 0a and ff give 0x0aff, and an empty value
      // gives a bare 0x.
      for (unsigned char b : p.bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
      }
      return out;
    }
    case QORX_STRING_TYPE: {
      std::string v = p.bytes;
      // The size test keeps resize from lengthening a short value with NUL characters, which the
      // blank trimming below would not remove.
      if (padded && v.size() > size_t(p.length)) v.resize(size_t(p.length));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return sql_quoted(v);
    }
    default: return "NULL";
  }
}

// Each stretch of the text outside quotes, in order; a quote written twice
// inside a quoted stretch stands for itself.
template <typename F>
void for_each_unquoted(const std::string& text, F&& f) {
  size_t pos = 0;
  // Equality is allowed because a text ending in a closing quote leaves pos at size; f then gets
  // one last empty stretch.
  while (pos <= text.size()) {
    size_t q = text.find_first_of("'\"", pos);
    f(std::string_view(text).substr(pos, q == std::string::npos ? std::string::npos : q - pos));
    if (q == std::string::npos) return;
    char quote = text[q];
    size_t end = q + 1;
    for (;;) {
      end = text.find(quote, end);
      // An unclosed quote ends the walk, and the text after it is not handed to f.
      if (end == std::string::npos) return;
      if (end + 1 < text.size() && text[end + 1] == quote) {
        end += 2;
        continue;
      }
      break;
    }
    pos = end + 1;
  }
}

// The first `keyword` of a stretch counts when "tran" follows it after blanks.
bool keyword_counts(std::string_view stretch, std::string_view keyword) {
  size_t k = stretch.find(keyword);
  if (k == std::string_view::npos) return false;
  // The keywords carry a blank on both sides, so one blank is already consumed here; " begin
  // tran" and " begin transaction" both count.
  size_t p = k + keyword.size();
  while (p < stretch.size() && stretch[p] == ' ') ++p;
  return stretch.substr(p, 4) == "tran";
}

}  // namespace

// Works in place and returns 0, or -1 when a quote is never closed; by then the text before that
// quote has already been lowered.
int tolower_query(std::string& text) {
  size_t pos = 0;
  for (;;) {
    size_t q = text.find_first_of("'\"", pos);
    size_t stop = q == std::string::npos ? text.size() : q;
    for (size_t i = pos; i < stop; ++i) {
      text[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
    }
    if (q == std::string::npos) return 0;
    char quote = text[q];
    size_t end = q + 1;
    for (;;) {
      end = text.find(quote, end);
      if (end == std::string::npos) {
        qorx_report("qorx_tolower_query", QORX_ERR, "error in query statement");
        qorx_report("dummy", QORX_ERR,
                    "Syntax error encountered in this query due to mismatched quotes:");
        return -1;
      }
      if (end + 1 < text.size() && text[end + 1] == quote) {
        end += 2;
        continue;
      }
      break;
    }
    pos = end + 1;
  }
}

// Values are appended to a separate string and not scanned again, so a marker inside a value stays
// plain text. Early failures return -1 and leave query_buffer as it was.
int substitute_params(int slot) {
  Context& ctx = g_ctx[slot];
  const char marker = g_slot[slot].param_marker;
  const std::string& in = ctx.query_buffer;
  std::string out;
  out.reserve(in.size());
  bool in_single = false;
  bool in_double = false;
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    // A quote of one kind inside the other is plain text. A doubled quote flips the flag twice and
    // so leaves it unchanged.
    if (c == '\'' && !in_double) in_single = !in_single;
    if (c == '"' && !in_single) in_double = !in_double;
    if (c != marker || in_single || in_double) {
      out += c;
      ++i;
    } else if (marker == '@' && i + 1 < in.size() && in[i + 1] == '@') {
      // Names such as @@rowcount belong to the server: both signs are copied and the rest follows
      // as ordinary text.
      out += "@@";
      i += 2;
    } else {
      size_t j = i + 1;
      while (j < in.size() && j - (i + 1) < kParamNameScan && name_char(in[j])) ++j;
      // The name is lowered before the lookup, so stored parameter names must be lower case to
      // match.
      std::string name = lower(in.substr(i + 1, j - (i + 1)));
      const ParamEntry* found = nullptr;
      for (const ParamEntry& p : ctx.params) {
        if (p.name == name) {
          found = &p;
          break;
        }
      }
      if (found == nullptr) {
        qorx_report("qorx_get_query", QORX_ERR,
                    "query parameter <@%s> has no value.  check query against qorx_<type>_param "
                    "calls",
                    name.c_str());
        return -1;
      }
      std::string value = value_text(*found, ctx.padded_strings != 0);
      qorx_report("qorx_get_query", QORX_INFO, "Query parameter <@%s> has value of <%s>",
                  name.c_str(), value.c_str());
      out += value;
      i = j;
    }
    // Checked after every step, so at most one value is added beyond the limit; kQueryMax - 1
    // characters still pass.
    if (out.size() > size_t(kQueryMax - 1)) {
      qorx_report("qorx_get_query", QORX_ERR,
                  "Query size <%d> exceeded maximum command buffer size <%d>", int(out.size()),
                  kQueryMax);
      return -1;
    }
  }
  // Lowering comes after substitution: string values are quoted by now and keep their case, while
  // an unquoted NULL becomes null.
  int rc = tolower_query(out);
  ctx.query_buffer = std::move(out);
  return rc;
}

void count_transactions(int slot, const std::string& text) {
  bool begin = false;
  bool commit = false;
  bool rollback = false;
  for_each_unquoted(text, [&](std::string_view stretch) {
    begin = begin || keyword_counts(stretch, " begin ");
    commit = commit || keyword_counts(stretch, " commit ");
    rollback = rollback || keyword_counts(stretch, " rollback ");
  });
  Slot& s = g_slot[slot];
  if (begin) {
    ++s.trans_depth;
  } else if (commit) {
    --s.trans_depth;
  } else if (rollback) {
    // A rollback undoes all nested levels at once, so the depth drops to zero instead of by one.
    s.trans_depth = 0;
  }
}

}  // namespace qorx
