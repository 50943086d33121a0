/*
 * Builds one line from a message code and a printf-style detail and hands it to the hook or to the
 * standard error stream. velm_error, velm_warn and velm_info each open a va_list and pass it with
 * their severity to coded, which picks the fixed text; velm_debug goes straight to deliver with a
 * tag in its place. deliver assembles the line, then velm_message writes it and applies the
 * severity: a warning raises velm_errorflag, an error ends the process.
 */
#include "src/velmlib/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "src/velmlib/strkit.h"

int velm_errorflag = 0;
void (*velm_errhandler)(int flag, const char* text) = nullptr;

namespace {

// Every code has a text, including the many this program never raises:
// programs that share the library raise them.
const char* const error_msg[VELM_MAXCODE + 1] = {
    "Unrecognized error code",
    "Cannot open file",
    "Illegal value",
    "Ambiguous value",
    "Cannot determine reference file type",
    "Unrecognized data file type",
    "Record not in linked list",
    "Unrecognized rule function",
    "Internal error: value not in list",
    "Wrote file",
    "Column not found in catalog",
    "Too many keywords in catalog line",
    "Error in date format",
    "Cannot rename file",
    "Cannot process load file",
    "Cannot write to file",
    "Unrecognized instrument name",
    "Cannot determine iraf directory",
    "Unrecognized reference file type",
    "Query variable not in list",
    "Can't break query at blank",
    "String too long for internal buffer",
    "File renamed",
    "Wrong number of arguments to task",
    "Number of widths does not match columns",
    "No throughput column found in table",
    "Recursive logical name translation",
    "No translation for logical name",
    "Column not found in table",
    "Rule file syntax error",
    "Match not found in throughput catalog",
    "Illegal value in template file field",
    "Unknown extension for reference file",
    "Cannot read file as its supposed type",
    "Could not match keywords in header",
    "Header keyword not found in file",
    "Cannot get number of rows in file",
    "File has already been expanded",
    "Contained file can't be renamed",
    "Can't generate unique file name",
    "Can't modify filenames in file",
    "No rows matched in database table",
    "VELM task installation date",
    "Option name not recognized",
    "Could not parse option",
    "Only one observation may be queried",
    "Cannot pass file name list as an arg",
    "Syntax error in query format",
    "Can't get instrument from file name",
    "Observation mode not found in list",
    "Root name not found in database",
    "Reference file not found in database",
    "Too many arguments on command line",
    "Can't add column to table",
    "Database table column name is ambiguous",
    "No translation for string in dictionary",
    "Closing quote missing from string",
    "Closing dot missing from operator",
    "Too many database tables in query",
    "Database columns not found",
    "Instrument not found in database table",
    "Observation set locked in database",
    "Internal array overflow",
    "Could not sort table",
    "Invalid keyword value",
};

// Buffers of this length need one byte more, because safecopy and safecat count characters without
// the terminator.
constexpr int kLineMax = 511;  // characters of one message line, newline included

const char* const kDebugTag = "-DEBUG-";

// Separate from debug_on so that an undefined variable is remembered too and getenv is not asked
// again.
bool debug_tested = false;  // VELM_DEBUG looked up yet
bool debug_on = false;      // VELM_DEBUG was defined at the first debug call

// The detail has its own 512-byte buffer; vsnprintf bounds it, so an overlong
// detail is cut here and again when the line is assembled.
void deliver(int flag, const char* head, const char* fmt, va_list ap) {
  char detail[kLineMax + 1];
  std::vsnprintf(detail, sizeof detail, fmt, ap);
  char line[kLineMax + 1];
  // Code 1 with the detail a.fits gives "Cannot open file (a.fits)" and a newline. The limit given
  // to safecat is that of the whole line, not of the piece added.
  safecopy(line, head, kLineMax);
  safecat(line, " (", kLineMax);
  safecat(line, detail, kLineMax);
  safecat(line, ")\n", kLineMax);
  velm_message(flag, line);
}

void coded(int flag, int code, const char* fmt, va_list ap) {
  // Must come before error_msg is indexed. The nested velm_error returns here with code 0, which
  // passes the test, so the recursion stops after one level. A bad code is therefore fatal even
  // when it came from velm_warn or velm_info.
  if (code < 0 || code > VELM_MAXCODE) velm_error(VELM_E_BADCODE, "%d", code);
  deliver(flag, error_msg[code], fmt, ap);
}

}  // namespace

const char* velm_msgtext(int code) {
  if (code < 0 || code > VELM_MAXCODE) return nullptr;
  return error_msg[code];
}

void velm_error(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  coded(VELM_ERROR, code, fmt, ap);
  va_end(ap);
  // Keeps the [[noreturn]] promise, which the compiler cannot derive from the declaration of
  // velm_message.
  std::exit(1);  // not reached: velm_message ends the process
}

void velm_warn(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  coded(VELM_WARN, code, fmt, ap);
  va_end(ap);
}

void velm_info(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  coded(VELM_INFO, code, fmt, ap);
  va_end(ap);
}

void velm_debug(const char* fmt, ...) {
  if (!debug_tested) {
    // Only the presence of the variable counts; an empty value also turns debugging on.
    debug_on = std::getenv("VELM_DEBUG") != nullptr;
    debug_tested = true;
  }
  if (!debug_on) return;
  va_list ap;
  va_start(ap, fmt);
  deliver(VELM_DEBUG, kDebugTag, fmt, ap);
  va_end(ap);
}

// Delivery comes first, so the text is out before an error exits. The text must bring its own
// newline, as none is added here.
void velm_message(int flag, const char* text) {
  if (velm_errhandler != nullptr) {
    velm_errhandler(flag, text);
  } else {
    // fputs takes the text literally, so a percent sign in a detail is not read as a format.
    std::fputs(text, stderr);
  }
  if (flag == VELM_WARN) velm_errorflag = 1;
  if (flag == VELM_ERROR) std::exit(1);
}
