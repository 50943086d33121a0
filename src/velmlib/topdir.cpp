/*
 * Chooses the top directory afresh on each call, so a change of VELM_TOP takes effect at the next
 * one.
 */
#include "src/velmlib/topdir.h"

#include <cstdlib>
#include <cstring>

#include "src/velmlib/messages.h"
#include "src/velmlib/strkit.h"

#ifndef VELM_SITE_TOP
#define VELM_SITE_TOP "/usr/local/velm"
#endif

char* topdir(char* dir) {
  const char* top = std::getenv("VELM_TOP");
  if (top != nullptr) {
    // 127 characters pass; one more would leave no room for the terminator.
    if (std::strlen(top) > VELM_PATHSIZE - 1) velm_error(VELM_E_TOOLONG, "VELM_TOP: %.40s ...", top);
    safecopy(dir, top, VELM_PATHSIZE - 1);
  } else {
    safecopy(dir, VELM_SITE_TOP, VELM_PATHSIZE - 1);
    velm_debug("defaulting TopDir to %s\n", dir);
  }
  return dir;
}
