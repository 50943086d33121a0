// Where and as whom the tool queries the calibration database, and the
// query-template language in which it writes its SQL.
//
// Template language, scanned left to right:
//   blank     copied; when the chunk then holds more than 60 characters it is
//             sent, so the statement goes out in pieces that end at blanks
//   \c        c copied literally (an escaped blank ends no chunk)
//   {  ...  } repeated once per element of the list its '^' read; every pass
//             reads the same arguments
//   [ ... ]   inside braces: text copied between repetitions only
//   ^         outside braces: the next string argument; inside: element
//             <pass> of the next list argument (a list ends with "")
// Substituted values are copied as they are: quoting is the caller's task
// (enquote, or a literal in the template).
#ifndef VELMLIB_QUERY_H
#define VELMLIB_QUERY_H

#include <initializer_list>

// Room of the context's name fields, terminator included.
constexpr int QUERY_NAMESIZE = 64;

struct context {
  int connection;                 // database layer connection number: always 1
  char server[QUERY_NAMESIZE];    // database server name
  char velm_db[QUERY_NAMESIZE];   // calibration database name
  char pell_db[QUERY_NAMESIZE];   // archive database name; read, never used
};

// A new context from the environment (VELM_SERVER_2, VELM_DB, PELL_DB) or the
// defaults; registers the user (VELM_USER, default "calread") with the
// database layer, whose password file supplies the password at connect.
context* init_query();
void free_query(context* qry);

// The text as a quoted literal in a static buffer overwritten by each call:
// in double quotes when it holds none, else in single quotes when it holds
// none, else in double quotes with every inner double quote doubled.  A text
// too long for the buffer is fatal error 21.
const char* enquote(const char* str);

// Characters a chunk of query text holds at most (a longer run of template
// text or value without a blank is fatal error 20).
constexpr int QUERY_CHUNKMAX = 510;

// One argument of a template: a string for '^' outside braces, or a list of
// strings ended by an empty string for '^' inside braces.
struct qry_arg {
  const char* text;         // the string; null for a list
  const char* const* list;  // the list; null for a string
};

inline qry_arg qry_value(const char* text) { return {text, nullptr}; }
inline qry_arg qry_value(const char* const* list) { return {nullptr, list}; }
inline qry_arg qry_value(const char** list) { return {nullptr, list}; }

// Receives each finished piece of query text, in order.
using qry_sender = void (*)(void* target, const char* piece);

// Expands format with the arguments and hands the pieces to send.  Template
// errors (a ninth nested '{', a '}' without '{', more than 1000 passes, a
// '[' outside braces or without ']', a missing or mistyped argument) are
// fatal error 47 with the template as detail.
void expand_qry(const char* format, const qry_arg* args, int nargs, qry_sender send, void* target);

// Expands format and sends the pieces to connection db through qorx_query.
void build_qry_args(int db, const char* format, std::initializer_list<qry_arg> args);

// build_qry(db, format, arg...): each argument a string or a list of strings.
template <typename... A>
void build_qry(int db, const char* format, A... args) {
  build_qry_args(db, format, {qry_value(args)...});
}

#endif
