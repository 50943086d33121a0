#include "src/loadfile/loadfile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "src/velmlib/lines.h"
#include "src/velmlib/strkit.h"

namespace {

const char* const load_message[3] = {
    "Cannot open loadfile",
    "Syntax error in loadile",  // spelled as existing callers expect it
    "Cannot write loadfile",
};
enum { LOAD_NO_OPEN = 0, LOAD_SYNTAX = 1, LOAD_NO_WRITE = 2 };

constexpr int kReadMax = LOAD_LINEMAX + 1;  // characters read at a time, newline included
constexpr int kEndWordMax = 20;             // characters compared with an end word
const char* const kComment = "COMMENT";

char syntax_text[80];  // the syntax message with its line number

struct parser {
  std::FILE* file;            // the open file
  char buffer[kReadMax + 2];  // the current line
  int token;                  // class of the current line
  int line;                   // lines read so far (the current one's number)
  int row;                    // row being filled (0-based)
  int comment;                // 1 inside a COMMENT block
  int held;                   // 1 while the line end of a bare "COMMENT =" is held back
};

// Index of the last byte above blank, or -1.
int last_char(const char* s) {
  int last = -1;
  for (int i = 0; s[i] != '\0'; ++i)
    if (!is_blank_byte(s[i])) last = i;
  return last;
}

int classify(parser* p) {
  if (std::fgets(p->buffer, kReadMax + 1, p->file) == nullptr) return LOAD_EOF;
  ++p->line;
  if (std::strchr(p->buffer, '\n') == nullptr) return LOAD_BAD_LINE;
  int last = last_char(p->buffer);
  if (p->comment == 0) {
    if (last < 0) return LOAD_BLANK;
    if (p->buffer[first_char(p->buffer)] == '#') return LOAD_COMMENT;
  }
  int len = last >= 0 && last < kEndWordMax ? last + 1 : kEndWordMax;
  std::string word(p->buffer, strnlen(p->buffer, static_cast<std::size_t>(len)));
  strucase(word.data());
  if (word == "ENDROW") return LOAD_ENDROW;
  if (word == "ENDHEADER") return LOAD_ENDHEADER;
  if (word == "ENDFILE") return LOAD_ENDFILE;
  return LOAD_DATA;
}

int which_load_token(parser* p) { return p->token = classify(p); }

// Stores the current line in the header or in the current row; false on a
// syntax error.
bool store_line(parser* p, table* tab, bool header) {
  if (p->comment != 0) {
    // A line after a bare "COMMENT =": its line end was text after all.
    std::string text = p->held != 0 ? "\n" + std::string(p->buffer) : std::string(p->buffer);
    p->held = 0;
    return header ? cat_tab_key(tab, kComment, text.c_str()) == 0
                  : cat_tab_cell(tab, kComment, p->row, text.c_str()) == 0;
  }
  char* eq = std::strchr(p->buffer, '=');
  if (eq == nullptr) return false;
  *eq = '\0';
  std::string name(p->buffer);
  strclean(name.data());
  name.resize(std::strlen(name.c_str()));
  strucase(name.data());
  std::string value(eq + 1);
  if (name == kComment) {
    p->comment = 1;
    // The writer gives an empty text the line "COMMENT =": its line end is
    // no text of its own unless more lines of the text follow.
    if (value == "\n") {
      value.clear();
      p->held = 1;
    }
  } else {
    strclean(value.data());
    value.resize(std::strlen(value.c_str()));
  }
  if (header) return put_tab_key(tab, name.c_str(), value.c_str()) == 0;
  // Every column is named in the first row.
  if (p->row > 0 && get_tab_colnum(tab, name.c_str()) < 0) return false;
  return put_tab_cell(tab, name.c_str(), p->row, value.c_str()) == 0;
}

// The header, up to its ENDHEADER line; false on a syntax error.
bool parse_header(parser* p, table* tab) {
  for (;;) {
    switch (which_load_token(p)) {
      case LOAD_BLANK:
      case LOAD_COMMENT:
        break;
      case LOAD_DATA:
        if (!store_line(p, tab, true)) return false;
        break;
      case LOAD_ENDHEADER:
        return true;
      default:
        return false;
    }
  }
}

// The rows, up to the ENDFILE line; false on a syntax error.
bool parse_rows(parser* p, table* tab) {
  p->row = 0;
  p->comment = 0;
  p->held = 0;
  for (;;) {
    switch (which_load_token(p)) {
      case LOAD_BLANK:
      case LOAD_COMMENT:
        break;
      case LOAD_DATA:
        if (!store_line(p, tab, false)) return false;
        break;
      case LOAD_ENDROW:
        p->comment = 0;
        p->held = 0;
        ++p->row;
        break;
      case LOAD_ENDFILE:
        p->comment = 0;  // the end word closes a COMMENT block too
        p->held = 0;
        return true;
      default:
        return false;
    }
  }
}

// After ENDFILE only blank lines may follow.
bool parse_end(parser* p) {
  while (which_load_token(p) == LOAD_BLANK) {
  }
  return p->token == LOAD_EOF;
}

// Why a name or value cannot be written so that it reads back the same, or
// null. Names are read back squeezed and in upper case, values squeezed;
// every line holds at most LOAD_LINEMAX characters before its newline.
const char* bad_name(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name.find('=') != std::string::npos) return "'=' in a name";
  if (name[0] == '#') return "name begins with '#'";
  std::string read_back(name);
  strclean(read_back.data());
  read_back.resize(std::strlen(read_back.c_str()));
  strucase(read_back.data());
  if (read_back != name) return "name is not in upper case with single blanks";
  return nullptr;
}

const char* bad_value(const std::string& name, const std::string& value) {
  std::string read_back(value);
  strclean(read_back.data());
  read_back.resize(std::strlen(read_back.c_str()));
  if (read_back != value) {
    if (value.find('\n') != std::string::npos) return "newline in a value";
    return "value with control characters or extra blanks";
  }
  if (name.size() + 3 + value.size() > static_cast<std::size_t>(LOAD_LINEMAX)) return "line too long";
  return nullptr;
}

// An end word as the reader finds it at the start of a line of a COMMENT text.
bool is_end_word(const std::string& line) {
  int last = last_char(line.c_str());
  std::size_t len = last >= 0 && last < kEndWordMax ? static_cast<std::size_t>(last + 1) : kEndWordMax;
  std::string word = line.substr(0, len);
  strucase(word.data());
  return word == "ENDROW" || word == "ENDHEADER" || word == "ENDFILE";
}

const char* bad_comment(const std::string& text) {
  // "COMMENT =" and its line end is the empty text.
  if (text == "\n") return "COMMENT text of a line end alone";
  std::size_t start = 0;
  for (bool first = true; start < text.size(); first = false) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    std::size_t width = line.size() + (first ? std::strlen(kComment) + 2 : 0);
    if (width > static_cast<std::size_t>(LOAD_LINEMAX)) return "line too long";
    if (!first && is_end_word(line)) return "end word as a line of a COMMENT";
    start = end + 1;
  }
  return nullptr;
}

char write_text[120];  // the write refusal with its reason

// Checks the whole table before the file is touched: 0, or -1 with lod_error
// saying what cannot be written.
int check_writable(table* tab) {
  const char* why = nullptr;
  std::string where;
  for (int i = 0; why == nullptr && i < tab->keyname.nline; ++i) {
    std::string name = get_tab_keyname_bynum(tab, i);
    std::string value = get_tab_keyval_bynum(tab, i);
    why = bad_name(name);
    if (why == nullptr) why = name == kComment ? bad_comment(value) : bad_value(name, value);
    where = "keyword " + name;
  }
  for (int c = 0; why == nullptr && c < tab->ncol; ++c) {
    std::string name = get_tab_colname(tab, c);
    where = "column " + name;
    why = bad_name(name);
    for (int r = 0; why == nullptr && r < tab->nrow; ++r) {
      std::string value = get_tab_cell_bynum(tab, c, r);
      why = name == kComment ? bad_comment(value) : bad_value(name, value);
      where = "column " + name + " row " + std::to_string(r + 1);
    }
  }
  if (why == nullptr) return 0;
  std::snprintf(write_text, sizeof write_text, "%s: %s (%s)", load_message[LOAD_NO_WRITE], why,
                where.c_str());
  lod_error = write_text;
  return -1;
}

// "NAME =value" of a COMMENT text, with a newline unless it ends in one.
void put_comment(std::FILE* file, const char* value) {
  std::size_t len = std::strlen(value);
  std::fprintf(file, "%s =%s", kComment, value);
  if (len == 0 || value[len - 1] != '\n') std::fputc('\n', file);
}

}  // namespace

table* read_loadfile(const char* fname) {
  parser p{};
  p.file = std::fopen(fname, "r");
  if (p.file == nullptr) {
    lod_error = load_message[LOAD_NO_OPEN];
    return nullptr;
  }
  table* tab = create_table();
  bool ok = parse_header(&p, tab) && parse_rows(&p, tab) && parse_end(&p);
  std::fclose(p.file);
  if (!ok) {
    std::snprintf(syntax_text, sizeof syntax_text, "%s at line %d", load_message[LOAD_SYNTAX], p.line);
    lod_error = syntax_text;
    free_table(tab);
    return nullptr;
  }
  return tab;
}

int write_loadfile(const char* fname, table* tab) {
  // What would not read back is refused before the file is created or emptied.
  if (check_writable(tab) != 0) return -1;
  std::FILE* file = std::fopen(fname, "w");
  if (file == nullptr) {
    lod_error = load_message[LOAD_NO_OPEN];
    return -1;
  }
  const char* comment = nullptr;
  for (int i = 0; i < tab->keyname.nline; ++i) {
    const char* name = get_tab_keyname_bynum(tab, i);
    const char* value = get_tab_keyval_bynum(tab, i);
    if (std::strcmp(name, kComment) == 0) {
      comment = value;
    } else {
      std::fprintf(file, "%s = %s\n", name, value);
    }
  }
  if (comment != nullptr) put_comment(file, comment);
  std::fputs("ENDHEADER\n\n", file);

  int comment_col = get_tab_colnum(tab, kComment);
  for (int r = 0; r < tab->nrow; ++r) {
    for (int c = 0; c < tab->ncol; ++c) {
      if (c == comment_col) continue;
      std::fprintf(file, "%s = %s\n", get_tab_colname(tab, c), get_tab_cell_bynum(tab, c, r));
    }
    if (comment_col >= 0) put_comment(file, get_tab_cell_bynum(tab, comment_col, r));
    std::fputs("ENDROW\n\n", file);
  }
  std::fputs("ENDFILE\n", file);
  // A file that did not reach the disk whole is no load file.
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  if (failed) {
    lod_error = load_message[LOAD_NO_WRITE];
    return -1;
  }
  return 0;
}
