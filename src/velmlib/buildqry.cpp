#include <cstring>
#include <vector>

#include "dbaccess/qorx.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/query.h"

namespace {

constexpr int kMaxLevels = 8;     // nested '{'
constexpr int kMaxPass = 999;     // highest pass number of a level
constexpr int kChunkSend = 60;    // a template blank sends a chunk longer than this
constexpr int kMsgCantBreak = 20;  // "Can't break query at blank"
// The database layer takes no statement longer than this; nested lists could
// otherwise expand a short template to billions of characters.
constexpr long kMaxStatement = 112639;
constexpr int kListScan = kMaxPass + 2;  // list entries a level can reach

// Where a list ends: the first empty (or missing) entry, at most kListScan.
struct list_end {
  int at;     // -1 until the list is first read
  bool null;  // the list ends with a null entry (a caller's error)
};

struct level {
  int start;   // template position after the '{'
  int pass;    // passes completed, from 0
  int done;    // 1 once a list of this level has ended
  int argpos;  // argument position at the '{'
};

struct expander {
  const char* format;    // the template
  const qry_arg* args;   // its arguments
  int nargs;             // number of arguments
  qry_sender send;       // receiver of the pieces
  void* target;          // passed to send
  char chunk[QUERY_CHUNKMAX + 1];  // text not yet sent
  int len;               // characters in chunk
  level levels[kMaxLevels];  // open repetition levels, innermost last
  int depth;             // open levels
  int argpos;            // next argument
  long total;            // characters of the statement so far
  std::vector<list_end> ends;  // per argument, found on its first read
};

[[noreturn]] void syntax_error(const expander& ex) { velm_error(VELM_E_QUERYFMT, "%s", ex.format); }

void put_char(expander& ex, char c) {
  if (ex.len >= QUERY_CHUNKMAX) velm_error(kMsgCantBreak, "%s", ex.format);
  if (++ex.total > kMaxStatement) velm_error(VELM_E_TOOLONG, "%s", ex.format);
  ex.chunk[ex.len++] = c;
}

void put_text(expander& ex, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) put_char(ex, *p);
}

void flush(expander& ex) {
  ex.chunk[ex.len] = '\0';
  ex.send(ex.target, ex.chunk);
  ex.len = 0;
}

const qry_arg& next_arg(expander& ex) {
  if (ex.argpos >= ex.nargs) syntax_error(ex);
  return ex.args[ex.argpos++];
}

// '^' inside braces: element <pass> of the next list.  Where the list ends is
// found once, so that a list shorter than the pass is never read past its end
// and a long list is not walked again on every pass.
void put_element(expander& ex, level& lev) {
  const int n = ex.argpos;
  const qry_arg& arg = next_arg(ex);
  if (arg.list == nullptr) syntax_error(ex);
  list_end& end = ex.ends[static_cast<size_t>(n)];
  if (end.at < 0) {
    int i = 0;
    while (i < kListScan && arg.list[i] != nullptr && arg.list[i][0] != '\0') ++i;
    end.at = i;
    end.null = i < kListScan && arg.list[i] == nullptr;
  }
  if (lev.pass >= end.at) {
    if (end.null) syntax_error(ex);
    lev.done = 1;
    return;
  }
  put_text(ex, arg.list[lev.pass]);
  if (lev.pass + 1 == end.at) {
    if (end.null) syntax_error(ex);
    lev.done = 1;
  }
}

}  // namespace

void expand_qry(const char* format, const qry_arg* args, int nargs, qry_sender send, void* target) {
  expander ex{};
  ex.format = format;
  ex.args = args;
  ex.nargs = nargs;
  ex.send = send;
  ex.target = target;
  ex.ends.assign(static_cast<size_t>(nargs > 0 ? nargs : 0), list_end{-1, false});

  int i = 0;
  while (format[i] != '\0') {
    char c = format[i];
    switch (c) {
      case ' ':
        put_char(ex, c);
        ++i;
        if (ex.len > kChunkSend) flush(ex);
        break;
      case '\\':
        if (format[i + 1] != '\0') {
          put_char(ex, format[i + 1]);
          i += 2;
        } else {
          ++i;
        }
        break;
      case '{':
        if (ex.depth >= kMaxLevels) syntax_error(ex);
        ex.levels[ex.depth++] = level{i + 1, 0, 0, ex.argpos};
        ++i;
        break;
      case '}': {
        if (ex.depth == 0) syntax_error(ex);
        level& lev = ex.levels[ex.depth - 1];
        if (lev.pass > kMaxPass) syntax_error(ex);
        if (lev.done != 0) {
          --ex.depth;
          ++i;
        } else {
          ++lev.pass;
          i = lev.start;
          ex.argpos = lev.argpos;
        }
        break;
      }
      case '[':
        if (ex.depth == 0) syntax_error(ex);
        if (ex.levels[ex.depth - 1].pass == 0) {
          const char* close = std::strchr(format + i + 1, ']');
          if (close == nullptr) syntax_error(ex);
          i = static_cast<int>(close - format) + 1;
        } else {
          ++i;
        }
        break;
      case ']':
        ++i;
        break;
      case '^':
        if (ex.depth == 0) {
          const qry_arg& arg = next_arg(ex);
          if (arg.text == nullptr) syntax_error(ex);
          put_text(ex, arg.text);
        } else {
          put_element(ex, ex.levels[ex.depth - 1]);
        }
        ++i;
        break;
      default:
        put_char(ex, c);
        ++i;
        break;
    }
  }
  if (ex.depth != 0) syntax_error(ex);
  flush(ex);
}

namespace {

void send_to_layer(void* target, const char* piece) { qorx_query(*static_cast<int*>(target), piece); }

}  // namespace

void build_qry_args(int db, const char* format, std::initializer_list<qry_arg> args) {
  expand_qry(format, args.begin(), static_cast<int>(args.size()), send_to_layer, &db);
}
