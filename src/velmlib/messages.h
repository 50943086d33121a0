// Messages of the tool: a fixed text chosen by a message code, a detail
// formatted like printf, one line on the standard error stream.
//
// A line reads: the code's text, " (", the detail, ")" and a newline, cut at
// 511 characters.  A warning only marks the run as failed; an error ends the
// process with exit status 1 (exit handlers run).
#ifndef VELMLIB_MESSAGES_H
#define VELMLIB_MESSAGES_H

// First argument of velm_message.
enum {
  VELM_INFO = 0,   // information
  VELM_WARN = 1,   // warning: sets velm_errorflag
  VELM_ERROR = 2,  // error: ends the process with status 1
  VELM_DEBUG = 3,  // debug line
};

// Message codes run from 0 to VELM_MAXCODE.
constexpr int VELM_MAXCODE = 64;

// Codes this tool raises (the other codes only have a text).
enum {
  VELM_E_BADCODE = 0,     // "Unrecognized error code"
  VELM_E_OPEN = 1,        // "Cannot open file"
  VELM_E_ILLEGAL = 2,     // "Illegal value"
  VELM_W_AMBIGUOUS = 3,   // "Ambiguous value"
  VELM_E_DATE = 12,       // "Error in date format"
  VELM_E_WRITE = 15,      // "Cannot write to file"
  VELM_E_TOOLONG = 21,    // "String too long for internal buffer" (also a warning)
  VELM_E_NARGS = 23,      // "Wrong number of arguments to task"
  VELM_E_NWIDTH = 24,     // "Number of widths does not match columns"
  VELM_W_NOTHRU = 25,     // "No throughput column found in table"
  VELM_E_RECURSE = 26,    // "Recursive logical name translation"
  VELM_E_NOXLATE = 27,    // "No translation for logical name"
  VELM_E_NOCATALOG = 30,  // "Match not found in throughput catalog"
  VELM_E_NOROWS = 41,     // "No rows matched in database table"
  VELM_I_VERSION = 42,    // "VELM task installation date"
  VELM_E_OPTNAME = 43,    // "Option name not recognized"
  VELM_W_OPTPARSE = 44,   // "Could not parse option"
  VELM_E_QUERYFMT = 47,   // "Syntax error in query format"
};

// Set to 1 by every warning; main turns it into the exit status.
extern int velm_errorflag;

// When set, takes every finished line instead of the standard error stream.
// An error still ends the process after the hook returns.
extern void (*velm_errhandler)(int flag, const char* text);

// Fixed text of a message code, or null outside 0..VELM_MAXCODE.
const char* velm_msgtext(int code);

[[noreturn]] void velm_error(int code, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
void velm_warn(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void velm_info(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Printed only when VELM_DEBUG is defined (looked up once, at the first call).
void velm_debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Delivers one finished line; does not return when flag is VELM_ERROR.
void velm_message(int flag, const char* text);

#endif
