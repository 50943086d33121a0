// Top directory of the tool's data files.
#ifndef VELMLIB_TOPDIR_H
#define VELMLIB_TOPDIR_H

// Room of a path buffer of the tool, terminator included.
constexpr int VELM_PATHSIZE = 128;

// Writes the top directory into dir (VELM_PATHSIZE bytes) and returns dir:
// $VELM_TOP when it is defined, else the site default set at build time.
// A VELM_TOP longer than VELM_PATHSIZE-1 characters is fatal error 21, since a
// cut path would name some other directory.
char* topdir(char* dir);

#endif
