// The entry point is compiled into the executable itself (it calls the
// program's task, which sits in a library above this one).
#include <cstdlib>

#include "lib/plix/plix_init.h"
#include "src/velmlib/entry.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/options.h"
#include "src/velmlib/params.h"
#include "src/velmlib/writetab.h"

int main(int argc, char** argv) {
  // Before anything can write a file: a write past the file-size limit is
  // error 15 in every phase, never a death by signal.
  velm_catch_file_limit();
  // The host run-time first: every table-library call relies on it.
  c_irafinit(argc, argv);
  init_option();
  expand_param(argc, argv);
  print_ver();
  // Run in reverse order: the parameters are freed before the options.
  std::atexit(free_option);
  std::atexit(free_param);
  task(nparam, param);
  return velm_errorflag != 0 ? 1 : 0;
}
