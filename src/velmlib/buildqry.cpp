#include <cstring>

#include "dbaccess/qorx.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/query.h"

namespace {

constexpr int kMaxLevels = 8;     // nested '{'
constexpr int kMaxPass = 999;     // highest pass number of a level
constexpr int kChunkSend = 60;    // a template blank sends a chunk longer than this
constexpr int kMsgCantBreak = 20;  // "Can't break query at blank"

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
};

[[noreturn]] void syntax_error(const expander& ex) { velm_error(VELM_E_QUERYFMT, "%s", ex.format); }

void put_char(expander& ex, char c) {
  if (ex.len >= QUERY_CHUNKMAX) velm_error(kMsgCantBreak, "%s", ex.format);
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

// '^' inside braces: element <pass> of the next list.  The list is walked from
// its start so that a list shorter than the pass is never read past its end.
void put_element(expander& ex, level& lev) {
  const qry_arg& arg = next_arg(ex);
  if (arg.list == nullptr) syntax_error(ex);
  for (int i = 0; i <= lev.pass; ++i) {
    if (arg.list[i] == nullptr) syntax_error(ex);
    if (arg.list[i][0] == '\0') {
      lev.done = 1;
      return;
    }
  }
  put_text(ex, arg.list[lev.pass]);
  if (arg.list[lev.pass + 1] == nullptr) syntax_error(ex);
  if (arg.list[lev.pass + 1][0] == '\0') lev.done = 1;
}

}  // namespace

void expand_qry(const char* format, const qry_arg* args, int nargs, qry_sender send, void* target) {
  expander ex{};
  ex.format = format;
  ex.args = args;
  ex.nargs = nargs;
  ex.send = send;
  ex.target = target;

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
