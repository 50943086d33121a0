/*
 * Cuts SQL text into tokens in one pass from left to right. Each turn of the loop in sql_lex skips
 * a blank or comment, or reads one token, and the order of the tests decides what a character
 * starts. An unclosed comment or string ends the pass with an error number, and the tokens read so
 * far stay in the result. is_word and is_plain_identifier serve the code that works on the tokens.
 */
#include "dbclient/sqlite/sql_lexer.h"

#include <cctype>

namespace dbc::sqlite {
namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one word. Digits, '$' and '@' may
// follow but not start a name.
bool is_ident_start(unsigned char c) {
  return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}

bool is_ident_char(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

// Operators of two characters; everything else is one character.
constexpr std::string_view kTwoCharOps[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||"};

}  // namespace

// Folds the case of the token alone, so a keyword passed with a capital letter would not match.
bool is_word(const Token& t, std::string_view lower_keyword) {
  if (t.kind != TokKind::word || t.text.size() != lower_keyword.size()) return false;
  for (std::size_t i = 0; i < t.text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(t.text[i])) != lower_keyword[i]) return false;
  }
  return true;
}

bool is_plain_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto c0 = static_cast<unsigned char>(s[0]);
  if (!(std::isalpha(c0) || c0 == '_')) return false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

LexResult sql_lex(std::string_view text) {
  LexResult r;
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool space = false;
  auto push = [&](TokKind k, std::string s, std::size_t pos) {
    r.toks.push_back(Token{k, std::move(s), space, pos});
    space = false;
  };
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      space = true;
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      while (i < n && text[i] != '\n') ++i;
      space = true;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) {
        r.error = 113;
        r.error_near = "*/";
        return r;
      }
      i = end + 2;
      space = true;
      continue;
    }
    const std::size_t start = i;
    if (c == '\'' || c == '"') {
      const char q = static_cast<char>(c);
      std::string value;
      ++i;
      bool closed = false;
      while (i < n) {
        // A doubled quote of the opening kind becomes one character, so 'it''s' yields it's; the
        // other kind needs no doubling.
        if (text[i] == q) {
          if (i + 1 < n && text[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) {
        r.error = 105;
        r.error_near = std::string(text.substr(start, 30));
        return r;
      }
      push(TokKind::string, std::move(value), start);
      continue;
    }
    // Must come before the number test, which would read 0x1F as the number 0 and the word x1F.
    if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      i += 2;
      std::size_t d = i;
      while (i < n && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
      push(TokKind::hexblob, std::string(text.substr(d, i - d)), start);
      continue;
    }
    if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
      if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
      }
      if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is taken only when a digit follows: "1e5" is one number, while "1e+" gives
        // the number 1, the word e and the operator +.
        std::size_t e = i + 1;
        if (e < n && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < n && std::isdigit(static_cast<unsigned char>(text[e]))) {
          i = e;
          while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        }
      }
      push(TokKind::number, std::string(text.substr(start, i - start)), start);
      continue;
    }
    if (c == '@') {
      // The name stops at a further '@', though is_ident_char accepts it, so "@a@b" gives two
      // variables.
      const bool global = i + 1 < n && text[i + 1] == '@';
      i += global ? 2 : 1;
      while (i < n && is_ident_char(static_cast<unsigned char>(text[i])) && text[i] != '@') ++i;
      push(global ? TokKind::global : TokKind::variable, std::string(text.substr(start, i - start)),
           start);
      continue;
    }
    if (is_ident_start(c)) {
      while (i < n && is_ident_char(static_cast<unsigned char>(text[i]))) ++i;
      push(TokKind::word, std::string(text.substr(start, i - start)), start);
      continue;
    }
    bool two = false;
    if (i + 1 < n) {
      for (auto op : kTwoCharOps) {
        if (text.substr(i, 2) == op) {
          two = true;
          break;
        }
      }
    }
    const std::size_t len = two ? 2 : 1;
    push(TokKind::op, std::string(text.substr(i, len)), start);
    i += len;
  }
  return r;
}

}  // namespace dbc::sqlite
