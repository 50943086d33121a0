// Tokenizer for the server's SQL dialect, as the embedded client reads it.
//
// The dialect differs from SQLite's in ways that only a tokenizer can see
// safely: both quote characters open string literals (a quote written twice
// inside stands for itself), temporary tables are words that begin with '#',
// @name is a variable and @@name a server global, and 0x... is a binary
// literal. Nothing here looks inside string literals, so a keyword or a quote
// inside a value never changes the statement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::sqlite {

enum class TokKind {
  word,      // keyword or identifier, '#name' included
  string,    // quoted literal; `text` holds the value with quotes undone
  number,    // decimal number as written
  hexblob,   // 0x literal; `text` holds the hex digits only
  variable,  // @name; `text` holds the name with its at sign
  global,    // @@name; `text` holds the name with both at signs
  op,        // punctuation and operators: ( ) , . ; = <> <= >= != + - * / % ...
};

struct Token {
  TokKind kind;
  std::string text;          // see TokKind
  bool space_before = false; // blank, line break or comment before the token
  std::size_t pos = 0;       // byte offset of the token in the source text
};

struct LexResult {
  std::vector<Token> toks;
  int error = 0;             // 0, or the server message number of the fault (105, 113)
  std::string error_near;    // text the fault message quotes
};

LexResult sql_lex(std::string_view text);

// Case-insensitive comparison of a word token with a lower-case keyword.
bool is_word(const Token& t, std::string_view lower_keyword);

// True when the text is a plain SQLite identifier that needs no quoting.
bool is_plain_identifier(std::string_view s);

}  // namespace dbc::sqlite
