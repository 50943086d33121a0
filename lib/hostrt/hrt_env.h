// Environment of the host run-time.
//
// A variable is looked up first among those set by the environment file
// (hrt_envscan_file) or by hrt_envset, then in the process environment. The
// environment file holds lines "set name = value"; blank lines and lines
// beginning with '#' are skipped, and nothing else in the file is obeyed (no
// includes, no commands). The start-up reads "zzsetenv.def" of the working
// directory, or when there is none "host$hlib/zzsetenv.def".
//
// Variables the run-time itself reads: "tmp" (directory of temporary files,
// default $TMPDIR or "/tmp/"), "host" and "iraf" (the host's directories,
// no default) and "clobber" ("yes" lets a new file replace an existing one).
#pragma once

#include <cstddef>

// The value of a variable, or null when it is not defined. The pointer stays
// valid until the variable is set again.
const char* hrt_envget(const char* name);

// The value copied into out (at most maxch characters, terminated); returns
// its length, or -1 (out empty) when the variable is not defined.
long hrt_envgets(const char* name, char* out, size_t maxch);

// True when the variable's value is "yes".
bool hrt_envgetb(const char* name);

// Defines or replaces a variable for this process (the process environment
// is not changed).
void hrt_envset(const char* name, const char* value);

// Forgets every variable set by hrt_envset or an environment file.
void hrt_envclear();

// Reads the "set" lines of an environment file. Raises HRT_ERR_OPEN when the
// file cannot be read and HRT_ERR_ENVFILE at a malformed "set" line (the
// lines before it stay set).
void hrt_envscan_file(const char* path);
